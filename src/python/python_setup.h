#pragma once
// Start-up pieces of the Python host: the installations on the machine and
// the version check of the "python" found on the search path.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QProcess;
class QTimer;

namespace vorn {

// Display names ("Python 3.9 (64-bit)") of the python3.N interpreters in the
// folders of `search_path` (a PATH value), in path order without repeats,
// followed by the linked interpreter when it was not among them. *in_use is
// the index of the linked interpreter, the one the station runs.
std::vector<std::string> python_installations(std::string_view search_path, int* in_use);

// Runs `program` (searched on PATH when it has no "/") with `args`, no
// input, and returns what it wrote to standard output until it ended (at
// most timeout_ms; it is killed after that). A program that cannot be
// started gives "". Exit code and standard error are not looked at.
std::string program_output(const std::string& program, const std::vector<std::string>& args,
                           int timeout_ms = 10000);

// program_output() beside the event loop: starts `program` and returns at
// once; `done` gets its standard output from the event loop once it has
// ended ("" when it could not start or outlived timeout_ms and was
// killed). Destroying the object kills a program still running, without
// calling `done`.
class ProgramOutput : public QObject {
 public:
  ProgramOutput(const std::string& program, const std::vector<std::string>& args,
                std::function<void(std::string)> done, int timeout_ms = 10000);
  ~ProgramOutput() override;
  bool finished() const { return finished_; }

 private:
  void finish(std::string output);

  QProcess* process_;
  QTimer* timer_;
  std::function<void(std::string)> done_;
  bool finished_ = false;
};

// Text of the error box shown when "python --version" named none of the
// versions 3.7 to 3.11, for the captured `output`; "" when it named one.
std::string python_version_error(std::string_view output);

}  // namespace vorn
