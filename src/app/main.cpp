// vorn_lumsee: the station. With a display it opens the main window; without
// one (or with --headless) it runs the same station on the offscreen
// platform, logging message boxes and answering them at once. The headless
// station is a widget application all the same: its SFR chart window (Qt
// Charts draws only through widgets) stays hidden and draws the picture that
// command 14_1 saves, and its colour-space window captures the plot of 55.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/message_list.h"
#include "base/operator.h"
#include "station/command_reference.h"
#include "station/startup.h"
#include "ui/form_chart.h"
#include "ui/form_color_space.h"
#include "ui/window_app.h"

namespace {

#ifndef VORN_LUMSEE_VERSION
#define VORN_LUMSEE_VERSION ""
#endif
// Set by the build; empty shows "?.?.?.?".
constexpr const char* kVersion = VORN_LUMSEE_VERSION;
constexpr int kExitUsage = 64;  // bad options, as sysexits' EX_USAGE

// Qt's platform start-up asks for the desktop session's runtime folder and
// warns on every start when a service or a shell without a login session has
// none. The station never uses that folder (its lock and message port have
// their own), so the warning is dropped; every other message passes.
QtMessageHandler g_qt_default_handler = nullptr;

void quiet_qt_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (g_qt_default_handler) g_qt_default_handler(type, context, message);
}

// The station has ended in order (files written, lock and port removed,
// block unmapped, the application gone); what is left are the destructors
// of the libraries the interpreter loaded (numpy, OpenBLAS, OpenCV), tens of
// milliseconds that a SIGTERM's sender waits for. They are skipped - except
// in a sanitizer build, whose leak check runs at the normal exit.
#if defined(__SANITIZE_ADDRESS__)
#define VORN_NORMAL_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_NORMAL_EXIT 1
#endif
#endif
int quick_exit_code(int code) {
#ifndef VORN_NORMAL_EXIT
  std::fflush(nullptr);
  std::_Exit(code);
#endif
  return code;
}

std::string exe_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : p.parent_path().string();
}

// Headless boxes: stderr and, once the station exists, Memo_test.
class HeadlessOperator : public vorn::Operator {
 public:
  void message_box(vorn::BoxKind, const std::string& text) override {
    std::fprintf(stderr, "box: %s\n", text.c_str());
    if (memo) memo->add("box: " + text);
  }
  vorn::BoxAnswer ask(const std::string& text, vorn::BoxAnswer headless_default) override {
    message_box(vorn::BoxKind::Confirmation, text);
    return headless_default;
  }
  vorn::MessageList* memo = nullptr;
};

int run_headless(int argc, char** argv, const vorn::StartupOptions& opts) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("VORN_LUMSEE"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
  HeadlessOperator op;
  vorn::StationHost host(opts, op);
  if (const int rc = host.start()) return rc;
  vorn::Station& st = host.station();
  // Never shown: draws command 14_1's picture.
  vorn::FormChart chart_window(st);
  // Shown off screen by command 55.
  vorn::FormColorSpace color_space_window(st);
  st.headless_view().sfr_chart = &chart_window;
  st.headless_view().color_space = &color_space_window;
  op.memo = &st.lists.Memo_test;
  // Without a window nobody reads ListBox1 or Memo_test: a service journal
  // gets what an operator would see, each line once - the operator's
  // messages and the traces (why a command failed, ...), but not the slot
  // listings nor the boxes, which are printed already.
  st.lists.ListBox1.set_echo("ListBox1: ");
  st.lists.Memo_test.set_observer([](vorn::MessageList::Change change, const std::string& line) {
    if (change != vorn::MessageList::Change::Added) return;
    if (line.rfind("QRX_G_S_MEM", 0) == 0 || line.rfind("box: ", 0) == 0) return;
    std::fprintf(stderr, "Memo_test: %s\n", line.c_str());
  });
  std::fprintf(stderr, "vorn_lumsee: station on block \"%s\", home %s, handle %u (process id)\n",
               opts.block_name.c_str(), st.home().c_str(), st.view().handle());
  host.set_on_signal([&] {
    host.shutdown();
    QCoreApplication::quit();
  });
  const int code = QApplication::exec();
  host.shutdown();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto opts = vorn::parse_options(argc, argv, exe_dir(), &error);
  if (!opts) {
    std::fprintf(stderr, "vorn_lumsee: %s\n%s", error.c_str(), vorn::usage_text().c_str());
    return kExitUsage;
  }
  if (opts->help) {
    std::fputs(vorn::usage_text().c_str(), stdout);
    return 0;
  }
  if (opts->command_reference) {
    std::fputs(vorn::command_reference_page().c_str(), stdout);
    return 0;
  }
  if (!opts->command_help.empty()) {
    const std::string text = vorn::command_help_text(opts->command_help);
    if (text.empty()) {
      std::fprintf(stderr,
                   "vorn_lumsee: '%s' is not a code; vorn_lumsee --command-reference lists them all\n",
                   opts->command_help.c_str());
      return kExitUsage;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  g_qt_default_handler = qInstallMessageHandler(quiet_qt_messages);
  int code = 0;
  if (opts->headless) {
    code = run_headless(argc, argv, *opts);
  } else {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VORN_LUMSEE"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // No display name: Qt would append it to every window title.
    code = vorn::run_window_station(*opts);
  }
  return quick_exit_code(code);
}
