#pragma once
// Fields of the JSON and CSV files the offline tools and the journal write.
#include <string>

namespace vorn {

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_literal(const std::string& s);

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& s);

// `v` printed with `format`, or `none` (null for JSON, empty for CSV) when
// it is not a finite number.
std::string number_field(double v, const char* format, const char* none);

}  // namespace vorn
