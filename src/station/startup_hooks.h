#pragma once
// Start-up steps that belong to other parts of the station, called by
// StationHost::start at their place in the order.
#include <memory>
#include <string>
#include <vector>

namespace vorn {

class Operator;
class ProgramOutput;
class Station;

// The Python set-up of start-up, done before the station exists: start the
// interpreter (a failure is shown in a warning box; scripts then fail with
// status 1) and list the installations.
struct PythonStartup {
  std::vector<std::string> versions;  // PyVersions
  int in_use = -1;
};
// The interpreter and the installations on the search path.
PythonStartup prepare_python(Operator& op);
// Hands the set-up to the station: PyVersions / cbPyVersions.
void apply_python_startup(Station& st, const PythonStartup& p);

// "python --version" beside the event loop: a version manager's shim first
// on the search path can take a second and more to answer, which start-up
// (and a SIGTERM during it) would otherwise wait for. Its answer goes to
// python_version_answered(). Destroying the object stops the check.
std::unique_ptr<ProgramOutput> start_python_version_check(Station& st, Operator& op);
// The answer, trailing line breaks removed, into Label_Filename while no
// picture has been loaded yet; the error box of python_version_error() when
// it names none of the versions 3.7 to 3.11.
void python_version_answered(Station& st, Operator& op, std::string output);

// Reads the colour reference tables ("X-rate_standard.INF",
// "ISO12233_2017_standard.INF" in the program folder) into st.measure;
// missing values take 999.99999.
void load_reference_tables(Station& st);

}  // namespace vorn
