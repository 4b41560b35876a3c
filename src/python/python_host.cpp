#include "python/python_host.h"

// pybind11 first: it includes Python.h, which must precede the C headers.
#include <pybind11/embed.h>

#include <cfenv>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#endif
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/fp_traps.h"
#include "base/message_list.h"
#include "base/number_text.h"

#ifndef VORN_PYTHON_PROGRAM
#define VORN_PYTHON_PROGRAM "/usr/bin/python3"
#endif

namespace py = pybind11;

namespace vorn {

namespace {

// The host whose script is running on this thread; the interpreter's
// callbacks (printed text, variable assignments) go to it.
thread_local PythonHost* g_current = nullptr;

struct CurrentHost {
  PythonHost* before;
  explicit CurrentHost(PythonHost* h) : before(g_current) { g_current = h; }
  ~CurrentHost() { g_current = before; }
};

// Python text <-> the station's 8-bit (Windows-1252) text.
std::string to_station_text(PyObject* unicode) {
  py::object bytes = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(unicode, "cp1252", "replace"));
  if (!bytes) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(bytes.ptr()), size_t(PyBytes_GET_SIZE(bytes.ptr())));
}

py::str from_station_text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_Decode(text.data(), Py_ssize_t(text.size()), "cp1252", "replace"));
}

// The text a host variable receives for an assigned value.
std::string value_text(py::handle v) {
  PyObject* o = v.ptr();
  if (PyUnicode_Check(o)) return to_station_text(o);
  if (!PyFloat_Check(o) && PyIndex_Check(o)) {
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o));
    if (!i) throw py::error_already_set();
    return py::str(i).cast<std::string>();
  }
  if (PyFloat_Check(o) || (Py_TYPE(o)->tp_as_number && Py_TYPE(o)->tp_as_number->nb_float)) {
    const double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return format_number(d);
  }
  py::object s = py::reinterpret_steal<py::object>(PyObject_Str(o));
  if (!s) throw py::error_already_set();
  return to_station_text(s.ptr());
}

// The Python side of a named host variable.
struct PyHostVariable {
  std::string name;
  py::object value = py::none();
};

py::object get_value(const PyHostVariable& v) {
  std::string text;
  if (g_current && g_current->read(v.name, &text)) return from_station_text(text);
  return v.value;
}

void set_value(PyHostVariable& v, py::object value) {
  if (g_current && g_current->is_bound(v.name)) {
    const std::string text = value_text(value);
    try {
      g_current->assign(v.name, text);
    } catch (const std::exception& e) {
      throw py::value_error(v.name + ".Value = " + text + ": " + e.what());
    }
  }
  v.value = std::move(value);
}

// sys.stdout / sys.stderr: printed text into the running host's output.
struct OutputWriter {};

void write_text(py::handle s) {
  if (!PyUnicode_Check(s.ptr())) throw py::type_error("write() argument must be str");
  const std::string text = to_station_text(s.ptr());
  if (g_current)
    g_current->write_output(text);
  else
    std::fwrite(text.data(), 1, text.size(), stderr);
}

PYBIND11_EMBEDDED_MODULE(vorn_host, m) {
  py::class_<PyHostVariable>(m, "HostVariable")
      .def_readonly("name", &PyHostVariable::name)
      .def_property("Value", &get_value, &set_value)
      .def_property("value", &get_value, &set_value)
      .def("__repr__", [](const PyHostVariable& v) { return "<host variable " + v.name + ">"; });
  py::class_<OutputWriter>(m, "Writer")
      .def(py::init<>())
      .def("write",
           [](OutputWriter&, py::handle s) {
             write_text(s);
             return PyUnicode_GET_LENGTH(s.ptr());
           })
      .def("flush", [](OutputWriter&) {})
      .def("isatty", [](OutputWriter&) { return false; })
      .def("writable", [](OutputWriter&) { return true; })
      .def_property_readonly("encoding", [](OutputWriter&) { return "utf-8"; })
      .def_property_readonly("errors", [](OutputWriter&) { return "replace"; });
}

struct Interpreter {
  bool tried = false;
  std::string error;
};

Interpreter& interpreter() {
  static Interpreter i;
  return i;
}

// The calling thread holds the GIL for the object's life.
struct Gil {
  PyGILState_STATE state = PyGILState_Ensure();
  ~Gil() { PyGILState_Release(state); }
};

// The FPU state is kept as it was, with every exception masked, across a
// call into the interpreter (an extension module may change it).
struct MaskedFpu {
  std::fenv_t saved;
  MaskedFpu() {
    std::fegetenv(&saved);
    fedisableexcept(FE_ALL_EXCEPT);
  }
  ~MaskedFpu() {
    std::fesetenv(&saved);
    fedisableexcept(FE_ALL_EXCEPT);
  }
};

#if defined(__SANITIZE_ADDRESS__)
// The interpreter is never finalised, and its objects live in mapped arenas
// (also its frame stacks) that the leak checker does not scan: what they
// point to would look leaked at exit. Arenas registered as root regions are
// scanned like globals.
void* arena_alloc(void*, size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  __lsan_register_root_region(p, size);
  return p;
}

void arena_free(void*, void* p, size_t size) {
  __lsan_unregister_root_region(p, size);
  ::munmap(p, size);
}

void register_arenas_with_leak_checker() {
  PyObjectArenaAllocator arenas{nullptr, arena_alloc, arena_free};
  PyObject_SetArenaAllocator(&arenas);
}
#else
void register_arenas_with_leak_checker() {}
#endif

void raise_on_failure(PyStatus status, const char* what) {
  if (PyStatus_Exception(status))
    throw PythonError(std::string(what) + ": " + (status.err_msg ? status.err_msg : "failed"));
}

void install_streams() {
  py::module_ sys = py::module_::import("sys");
  py::object writer_type = py::module_::import("vorn_host").attr("Writer");
  for (const char* stream : {"stdout", "stderr"})
    if (!py::isinstance(sys.attr(stream), writer_type)) sys.attr(stream) = writer_type();
}

// Puts the host's variables into `__main__`, keeping objects already there.
void install_variables(const PythonHost& host, py::dict globals) {
  py::object var_type = py::module_::import("vorn_host").attr("HostVariable");
  for (const std::string& name : host.bound_names()) {
    py::str key(name);
    if (globals.contains(key)) {
      py::object cur = globals[key];
      if (py::isinstance(cur, var_type) && cur.attr("name").cast<std::string>() == name) continue;
    }
    globals[key] = py::cast(PyHostVariable{name});
  }
}

py::list make_list(const std::vector<double>& values) {
  py::list out(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    PyObject* item = (v == std::trunc(v) && std::fabs(v) < 1e15) ? PyLong_FromDouble(v)
                                                                   : PyFloat_FromDouble(v);
    if (!item) throw py::error_already_set();
    PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), item);
  }
  return out;
}

// The traceback of `e` into the host's output; returns its last line.
std::string report(PythonHost& host, py::error_already_set& e) {
  std::string last;
  try {
    py::list parts = py::module_::import("traceback").attr("format_exception")(e.type(), e.value(), e.trace());
    for (py::handle part : parts) {
      const std::string text = to_station_text(part.ptr());
      host.write_output(text);
      last = text;
    }
  } catch (const std::exception&) {
    last = e.what();
    host.write_output(last + "\n");
  }
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  const size_t nl = last.find_last_of('\n');
  return nl == std::string::npos ? last : last.substr(nl + 1);
}

}  // namespace

void start_python() {
  Interpreter& in = interpreter();
  if (in.tried) {
    if (!in.error.empty()) throw PythonError(in.error);
    return;
  }
  in.tried = true;
  try {
    // UTF-8 mode without touching the process locale (the station's number
    // text follows it) or the environment of child processes.
    PyPreConfig pre;
    PyPreConfig_InitPythonConfig(&pre);
    pre.utf8_mode = 1;
    pre.configure_locale = 0;
    pre.use_environment = 0;
    raise_on_failure(Py_PreInitialize(&pre), "Python pre-initialisation");
    register_arenas_with_leak_checker();
    // Isolated, as an embedding application runs it: modules come from the
    // installation's own folders (the standard library, Debian's
    // dist-packages through site) and never from the home folder or the
    // current directory, where the station writes files named by slots; no
    // user site folder; PYTHONHOME or PYTHONPATH of another interpreter (a
    // pyenv shell) cannot redirect the standard library. The station owns
    // SIGINT / SIGTERM.
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.isolated = 1;
    config.use_environment = 0;
    config.user_site_directory = 0;
#if PY_VERSION_HEX >= 0x030B0000
    config.safe_path = 1;
#endif
    config.site_import = 1;
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    PyStatus st = PyConfig_SetBytesString(&config, &config.program_name, VORN_PYTHON_PROGRAM);
    if (PyStatus_Exception(st)) {
      PyConfig_Clear(&config);
      raise_on_failure(st, "Python configuration");
    }
    try {
      // No program folder in front of sys.path.
      py::initialize_interpreter(&config, 0, nullptr, false);
    } catch (const std::exception& e) {
      throw PythonError(std::string("Python could not start: ") + e.what());
    }
    {
      // A relative entry would count from whatever the current directory is
      // when a module is imported: none stays.
      py::exec("import sys, os\n"
               "sys.path[:] = [p for p in sys.path if p and os.path.isabs(p)]\n");
      py::module_::import("vorn_host");
      install_streams();
    }
    PyEval_SaveThread();  // scripts take the GIL when they run
  } catch (const PythonError& e) {
    in.error = e.what();
    throw;
  } catch (const std::exception& e) {
    in.error = std::string("Python could not start: ") + e.what();
    throw PythonError(in.error);
  }
}

std::vector<std::string> python_module_path() {
  start_python();
  Gil gil;
  std::vector<std::string> out;
  for (py::handle p : py::module_::import("sys").attr("path")) {
    if (!py::isinstance<py::str>(p)) continue;
    out.push_back(p.cast<std::string>());
  }
  return out;
}

std::string linked_python_name() {
  return "Python " + std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION) +
         " (" + std::to_string(sizeof(void*) * 8) + "-bit)";
}

PythonHost::PythonHost(MessageList& output) : output_(output) {}

PythonHost::~PythonHost() {
  if (g_current == this) g_current = nullptr;
}

void PythonHost::bind(const std::string& name, HostVariable var) { vars_[name] = std::move(var); }

std::vector<std::string> PythonHost::bound_names() const {
  std::vector<std::string> names;
  for (const auto& [name, var] : vars_) names.push_back(name);
  return names;
}

void PythonHost::assign(const std::string& name, const std::string& text) {
  auto it = vars_.find(name);
  if (it != vars_.end() && it->second.on_set) it->second.on_set(text);
}

bool PythonHost::read(const std::string& name, std::string* text) const {
  auto it = vars_.find(name);
  if (it == vars_.end() || !it->second.on_get) return false;
  *text = it->second.on_get();
  return true;
}

void PythonHost::write_output(std::string_view text) {
  for (char c : text) {
    if (c == '\n') {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      output_.add(std::move(partial_));
      partial_.clear();
    } else {
      partial_ += c;
    }
  }
}

void PythonHost::flush_output() {
  if (!partial_.empty()) write_output("\n");
}

void PythonHost::run(std::string_view text, std::span<const ScriptList> lists) {
  set_fp_traps_armed(false);
  MaskedFpu fpu;
  start_python();
  const std::string source(text);
  std::string failure;
  {
    Gil gil;
    CurrentHost current(this);
    py::dict globals = py::module_::import("__main__").attr("__dict__");
    try {
      install_streams();
      install_variables(*this, globals);
      for (const ScriptList& l : lists) globals[py::str(l.name)] = make_list(*l.values);
      py::object code = py::reinterpret_steal<py::object>(
          Py_CompileStringExFlags(source.c_str(), "<string>", Py_file_input, nullptr, -1));
      if (!code) throw py::error_already_set();
      py::object result = py::reinterpret_steal<py::object>(
          PyEval_EvalCode(code.ptr(), globals.ptr(), globals.ptr()));
      if (!result) throw py::error_already_set();
    } catch (py::error_already_set& e) {
      failure = report(*this, e);
      if (failure.empty()) failure = "Python script failed";
    }
    for (const ScriptList& l : lists) {
      if (PyDict_DelItemString(globals.ptr(), l.name.c_str()) != 0) PyErr_Clear();
    }
    flush_output();
  }
  if (!failure.empty()) throw PythonError(failure);
}

}  // namespace vorn
