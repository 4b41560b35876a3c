#pragma once
// A code's reference (what qrx help prints) as a tooltip.
#include <QString>
#include <string_view>

namespace vorn {

// The reference of `code`, preformatted; empty for a text that is no code.
QString code_tooltip(std::string_view code);

}  // namespace vorn
