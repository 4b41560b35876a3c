#pragma once
// The QApplication of a widget test program.
#include <QApplication>

namespace vorn::test_support {

// Creates the application on first use; it lives for the whole program.
inline void ensure_app() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace vorn::test_support
