#include "ui/window_app.h"

#include <QApplication>
#include <memory>

#include "ui/main_window.h"
#include "ui/qt_operator.h"

namespace vorn {

int run_window_station(const StartupOptions& opts) {
  QtOperator op;
  StationHost host(opts, op);
  std::unique_ptr<MainWindow> window;  // destroyed before the host's station
  const int rc = host.start([&](Station& st) -> StationView* {
    window = std::make_unique<MainWindow>(st, [&host] { host.shutdown(); });
    op.set_parent(window.get());
    return window.get();
  });
  if (rc != 0) return rc;
  host.set_on_signal([&] {
    // As closing the window does; an open box must not keep the station
    // alive, so every window goes and the loops end.
    window->close();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
  });
  window->show();
  const int code = QApplication::exec();
  window.reset();
  return code;
}

}  // namespace vorn
