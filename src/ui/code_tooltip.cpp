#include "ui/code_tooltip.h"

#include "station/command_reference.h"

namespace vorn {

QString code_tooltip(std::string_view code) {
  const std::string text = command_help_text(code, 72);
  if (text.empty()) return {};
  // Rich text, so that "<name>" in the reference stays text and the columns
  // line up; the reference is the program's own UTF-8 text.
  const QString plain = QString::fromUtf8(text.data(), qsizetype(text.size() - 1));  // without the last "\n"
  return QStringLiteral("<pre>") + plain.toHtmlEscaped() + QStringLiteral("</pre>");
}

}  // namespace vorn
