#pragma once
// The embedded Python interpreter and the station's host around it.
//
// One CPython interpreter serves the whole process: it starts once (at
// start-up, or at the first script) and stays loaded until the process ends,
// because numpy and its kind cannot be loaded into a second interpreter. All
// scripts share its `__main__` module, so names one script defines stay
// visible to the next.
//
// A PythonHost is what one station sees of it: the only way a script runs
// (`run`, the station's Run_Python_Script), where printed output and
// tracebacks go (one line each in a MessageList, Memo_test), and the named
// host variables - objects in `__main__` whose `Value` assignment calls back
// into the station.
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class MessageList;

// A script failed (its traceback is already in the host's output), or the
// interpreter could not start. what() is the exception's last line, e.g.
// "ZeroDivisionError: division by zero".
struct PythonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Starts the process-wide interpreter if it is not running yet. Throws
// PythonError when it cannot start (and again on every later call).
void start_python();

// The interpreter's module path (sys.path), starting it if needed: the
// folders scripts import from, which the station never writes into.
std::vector<std::string> python_module_path();

// "Python 3.11 (64-bit)": display name of the interpreter the station is
// linked with, the only one it can load.
std::string linked_python_name();

// A named host variable. The assigned value reaches `on_set` as text: a
// Python text as it is (Windows-1252), an integer in decimal, any other
// number as number text (15 significant digits, the locale's separator).
// An exception thrown by `on_set` makes the assignment fail in the script
// with a ValueError carrying its message. Reading `Value` (or `value`) gives
// `on_get()` when set, else the last value assigned.
struct HostVariable {
  std::function<void(const std::string& text)> on_set;
  std::function<std::string()> on_get;
};

// A list of numbers handed to a script as a Python list bound to `name` in
// `__main__` for the run. Each item is what the literal format_number_point(x)
// evaluates to in Python: an int for integral values below 1e15, else a float.
struct ScriptList {
  std::string name;
  const std::vector<double>* values;
};

class PythonHost {
 public:
  // Printed output and tracebacks go to `output`.
  explicit PythonHost(MessageList& output);
  ~PythonHost();
  PythonHost(const PythonHost&) = delete;
  PythonHost& operator=(const PythonHost&) = delete;

  // Binds (or rebinds) a named variable; it is placed into `__main__` before
  // every run.
  void bind(const std::string& name, HostVariable var);

  // Run_Python_Script: disarms the station's floating-point trap emulation
  // for good, keeps the FPU's exceptions masked around the call, starts the
  // interpreter when needed and runs `text` (UTF-8) in `__main__` under the
  // file name "<string>". A Python exception is written with its traceback
  // into the output, then thrown as PythonError. `lists` are bound for this
  // run only and removed afterwards.
  void run(std::string_view text, std::span<const ScriptList> lists = {});

  // PyVersions / cbPyVersions: display names of the installations found and
  // the index of the one in use (-1 before start-up has listed them).
  std::vector<std::string> PyVersions;
  int selected = -1;

  // Used by the interpreter's callbacks while this host runs a script.
  void write_output(std::string_view text);
  void assign(const std::string& name, const std::string& text);
  bool read(const std::string& name, std::string* text) const;
  bool is_bound(const std::string& name) const { return vars_.count(name) != 0; }
  std::vector<std::string> bound_names() const;

 private:
  void flush_output();

  MessageList& output_;
  std::string partial_;  // printed text after the last line break
  std::map<std::string, HostVariable> vars_;
};

}  // namespace vorn
