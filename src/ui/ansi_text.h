#pragma once
// The station keeps 8-bit Windows-1252 text; widgets show Unicode.
#include <QString>
#include <string>
#include <string_view>

namespace vorn {

QString from_ansi(std::string_view s);
// Characters outside Windows-1252 become "?".
std::string to_ansi(const QString& s);

}  // namespace vorn
