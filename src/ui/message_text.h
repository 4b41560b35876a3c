#pragma once
// How the window shows a line of ListBox1: numbers of the slots' number text
// carry up to 15 significant digits, most of them noise to an operator (the
// measurements compute in single precision: about 7 digits hold). The list
// shows them with `digits` significant digits; the line's tooltip and the
// station's list keep the full text.
#include <string>
#include <string_view>

namespace vorn {

// `line` with every decimal number (digits, the decimal separator of the
// number text, digits, an optional exponent) that has more than `digits`
// significant digits rounded to `digits` significant digits; integers and
// other text unchanged.
std::string shorten_numbers(std::string_view line, int digits = 7);

}  // namespace vorn
