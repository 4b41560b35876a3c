/*
 * Prepares Python for start-up in steps: the interpreter is started and installations are listed
 * before the station exists, then handed to the station's Python host. A separate "python
 * --version" run reports back later through python_version_answered, which may fill the image
 * label and warn.
 */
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
  // A start failure only warns; the installations below are still listed, from an empty search
  // path when PATH is unset.
  try {
    start_python();
  } catch (const PythonError& e) {
    op.message_box(BoxKind::Warning, e.what());
  }
  const char* path = std::getenv("PATH");
  p.versions = python_installations(path ? path : "", &p.in_use);
  return p;
}

void apply_python_startup(Station& st, const PythonStartup& p) {
  st.python.host().PyVersions = p.versions;
  st.python.host().selected = p.in_use;
}

std::unique_ptr<ProgramOutput> start_python_version_check(Station& st, Operator& op) {
  return std::make_unique<ProgramOutput>(
      "python", std::vector<std::string>{"--version"},
      [&st, &op](std::string output) { python_version_answered(st, op, std::move(output)); });
}

void python_version_answered(Station& st, Operator& op, std::string output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // The answer can arrive late; it fills the label only while nothing was loaded, so a picture's
  // file name is never overwritten.
  if (st.images.picture_loads == 0 && st.images.Label_Filename.empty()) {
    st.images.Label_Filename = output;
    st.view().images_changed();
  }
  const std::string error = python_version_error(output);
  if (!error.empty()) op.message_box(BoxKind::Error, error);
}

void load_reference_tables(Station& st) { load_reference_tables(st.measure, st.home()); }

}  // namespace vorn
