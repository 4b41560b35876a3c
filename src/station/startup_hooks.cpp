#include "station/startup_hooks.h"

#include <cstdlib>

#include "base/operator.h"
#include "measure/colour_chart.h"
#include "python/python_host.h"
#include "python/python_setup.h"
#include "station/station.h"

namespace vorn {

PythonStartup prepare_python(Operator& op) {
  PythonStartup p;
  try {
    start_python();
  } catch (const PythonError& e) {
    op.message_box(BoxKind::Warning, e.what());
  }
  const char* path = std::getenv("PATH");
  p.versions = python_installations(path ? path : "", &p.in_use);
  p.version_output = program_output("python", {"--version"});
  while (!p.version_output.empty() &&
         (p.version_output.back() == '\n' || p.version_output.back() == '\r'))
    p.version_output.pop_back();
  const std::string error = python_version_error(p.version_output);
  if (!error.empty()) op.message_box(BoxKind::Error, error);
  return p;
}

void apply_python_startup(Station& st, const PythonStartup& p) {
  st.python.host().PyVersions = p.versions;
  st.python.host().selected = p.in_use;
  st.images.Label_Filename = p.version_output;
}

void load_reference_tables(Station& st) { load_reference_tables(st.measure, st.home()); }

}  // namespace vorn
