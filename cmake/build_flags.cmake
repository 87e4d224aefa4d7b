# The compile flags every target of ours builds with, carried by one interface target that the
# lowest library (kiv_dsp) passes on to everything above it. Targets that compile our sources
# without linking kiv_dsp link kiv_build_flags themselves.
if(TARGET kiv_build_flags)
  return()
endif()
option(KIV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (the dev preset)" OFF)

add_library(kiv_build_flags INTERFACE)
# The same arithmetic in every build: no contraction into fused multiply-adds.
target_compile_options(kiv_build_flags INTERFACE -Wall -Wextra -ffp-contract=off)
if(KIV_WARNINGS_AS_ERRORS)
  target_compile_options(kiv_build_flags INTERFACE -Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit x86: the SSE2 unit for floats, as every 64-bit build has, so that all builds round alike.
  target_compile_options(kiv_build_flags INTERFACE -msse2 -mfpmath=sse)
endif()
# GCC for Windows cannot align the stack to 32 bytes, yet spills AVX registers with aligned moves:
# the assembler turns every aligned vector move into an unaligned one, which costs nothing on
# aligned data.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kiv_build_flags INTERFACE -Wa,-muse-unaligned-vector-move)
endif()
