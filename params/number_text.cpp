#include "params/number_text.h"

#include <cmath>
#include <cstdio>

namespace params {

void copyText(char* dest, const char* src, int size) {
    if (!dest || size <= 0) return;
    int i = 0;
    if (src)
        for (; i < size - 1 && src[i]; ++i)
            dest[i] = src[i];
    dest[i] = 0;
}

void float2string(float value, char* text, int32_t reserved) {
    double v = value;
    int c = reserved;
    bool negative = false;
    double limit = 99999999.0;
    if (v < 0) {
        v = -v;
        ++c;
        negative = true;
        limit = 9999999.0;
    }
    if (!(v <= limit)) return; // beyond the limit (or not a number): the text stays as it was

    char digits[16];
    int count = 0;
    double x = std::floor(v);
    digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(x, 10.0)));
    x *= 0.1;
    c += 2;
    while (x >= 1.0 && c < 8 && count < 15) {
        digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(x, 10.0)));
        x *= 0.1;
        ++c;
    }

    char* p = text;
    if (negative) *p++ = '-';
    while (count > 0)
        *p++ = digits[--count];
    *p++ = ':';
    if (c < 8) {
        int n = 8 - c;
        double m = std::fmod(v, 1.0) * std::pow(10.0, n);
        char fraction[8];
        for (int k = n - 1; k >= 0; --k) {
            if (m <= 0) {
                fraction[k] = '0';
            } else {
                fraction[k] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(m, 10.0))));
                m *= 0.1;
            }
        }
        for (int k = 0; k < n; ++k)
            *p++ = fraction[k];
    }
    *p = 0;
}

void long2string(int32_t value, char* text) {
    if (value >= 100000000) {
        copyText(text, " Huge!  ", 9);
        return;
    }
    char temp[32];
    std::snprintf(temp, sizeof temp, "%7d", static_cast<int>(value));
    copyText(text, temp, 9);
}

} // namespace params
