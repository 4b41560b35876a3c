#pragma once
// The station with its window: start-up around a MainWindow, then the Qt
// event loop until the window closes or SIGTERM/SIGINT arrives.
#include "station/startup.h"

namespace vorn {

// Needs a QApplication. Returns the process exit status.
int run_window_station(const StartupOptions& opts);

}  // namespace vorn
