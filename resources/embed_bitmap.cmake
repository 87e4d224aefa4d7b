# cmake -DINPUT=skin.bmp -DOUTPUT=skin_data.cpp -P embed_bitmap.cmake
# Writes a C++ source that holds the bytes of INPUT and the accessors of skin_resource.h.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources/skin.bmp at build time; do not edit.\n"
"#include \"resources/skin_resource.h\"\n\n"
"namespace {\n"
"alignas(4) const unsigned char skinBytes[${size}] = {\n${bytes}\n};\n"
"} // namespace\n\n"
"const unsigned char* skinBitmapBytes() { return skinBytes; }\n"
"size_t skinBitmapSize() { return sizeof skinBytes; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
