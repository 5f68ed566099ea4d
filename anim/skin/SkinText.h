#pragma once
// Numbers of the model directory's text files ("animations_desc.txt",
// "physics.txt"): the C library's conversion to float in the "C" locale,
// whatever the user's locale; missing text reads as 0.
#include <cstdlib>
#include <locale.h>

namespace skintext {

inline float CFloat(const char* text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return float(strtod_l(text ? text : "", nullptr, c));
}

}  // namespace skintext
