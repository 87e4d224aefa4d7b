#include "params/number_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace params {

bool readTypedNumber(const std::string& text, TypedNumber* out) {
    std::string s = text;
    std::replace(s.begin(), s.end(), ':', '.');
    const char* begin = s.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || std::isnan(v)) return false;
    out->value = v;
    out->plain = std::isfinite(v) && std::none_of(begin, static_cast<const char*>(end), [](char c) {
                     return std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E';
                 });
    out->rest.clear();
    for (const char* p = end; *p; ++p)
        out->rest += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return true;
}

} // namespace params
