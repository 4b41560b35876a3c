#include "ui/debug_screen.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "station/station.h"
#include "ui/ansi_text.h"
#include "ui/code_tooltip.h"

namespace vorn {

DebugScreen::DebugScreen(Station& st, QWidget* parent) : QScrollArea(parent), st_(st) {
  setObjectName(QStringLiteral("ScrollBox3"));
  auto* panel = new QWidget;
  auto* outer = new QVBoxLayout(panel);
  auto* title = new QLabel(QStringLiteral("Debug Screen"));
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  outer->addWidget(title);
  auto* grid = new QGridLayout;
  static const char* const kInitial[14] = {"1",     "",      "",      "1_JPG", "FT.JPG",
                                           "2592*1944(MJPG)", "5.88", "23.54", "37.54",
                                           "12.02", "13.33", "",      "",      ""};
  for (int n = 1; n <= 14; ++n) {
    auto* label = new QLabel(QStringLiteral("Share_Mem_%1 :").arg(n, 2, 10, QLatin1Char('0')));
    auto* e = new QLineEdit(QString::fromLatin1(kInitial[n - 1]));
    e->setObjectName(QStringLiteral("Edit%1").arg(n));
    grid->addWidget(label, n - 1, 0);
    grid->addWidget(e, n - 1, 1);
    edits_[size_t(n - 1)] = e;
  }
  outer->addLayout(grid);
  Button1 = new QPushButton(QStringLiteral("Set G_S_MEMs"));
  Button1->setObjectName(QStringLiteral("Button1"));
  Button_load_G_S_mem = new QPushButton(QStringLiteral("Load G_S_MEMn"));
  Button_load_G_S_mem->setObjectName(QStringLiteral("Button_load_G_S_mem"));
  outer->addStretch(1);
  outer->addWidget(Button1);
  outer->addWidget(Button_load_G_S_mem);
  setWidget(panel);
  setWidgetResizable(true);
  // Slot 4's tooltip tells what the code in it does and which slots it reads.
  auto code_help = [e = edit(4)] { e->setToolTip(code_tooltip(to_ansi(e->text()))); };
  connect(edit(4), &QLineEdit::textChanged, this, code_help);
  code_help();
  connect(Button1, &QPushButton::clicked, this, [this] { set_g_s_mems(); });
  connect(Button_load_G_S_mem, &QPushButton::clicked, this, [this] { load_g_s_mems(); });
}

void DebugScreen::set_g_s_mems() {
  // Slot 1 goes last: should a statement be refused half-way, a trigger
  // raised first would make the dispatcher run a half-written request.
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1}) {
    const std::string text = to_ansi(edit(n)->text());
    if (text.empty()) continue;
    if (n == 1 && text == "1") st_.note_window_request();
    try {
      st_.exec("QRX_G_S_MEM" + std::to_string(n) + ":str=" + text);
    } catch (const std::exception& e) {
      st_.lists.ListBox1.add("Set G_S_MEMs: slot " + std::to_string(n) + ": " + e.what());
      return;
    }
  }
}

void DebugScreen::load_g_s_mems() {
  for (int n = 1; n <= 14; ++n) edit(n)->setText(from_ansi(st_.block().read_slot(n)));
}

}  // namespace vorn
