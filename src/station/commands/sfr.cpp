// Slanted-edge MTF.
#include "station/commands/sfr.h"

#include "python/python_host.h"
#include "station/station.h"

namespace vorn {

void PythonSfrRunner::run(const SfrScript& script) {
  if (literal_ || script.bound_text.empty()) {
    host_.run(script.text);
    return;
  }
  std::vector<ScriptList> lists;
  for (const auto& [name, values] : script.lists) lists.push_back({name, &values});
  host_.run(script.bound_text, lists);
}

bool run_sfr_test(Station& st, double& mtf30, double& mtf50, SfrScriptRunner& runner) {
  ImageHolder& crop = st.images.Image_crop;
  bool ok = false;
  try {
    ok = SFR_Test(st.images.Image1.picture.height(), crop.picture, st.lists.Memo_test, st.python.Memo2, mtf30,
                  mtf50, st.python.sfr, runner);
  } catch (...) {
    crop.changed();  // turned in place before the failure
    throw;
  }
  crop.changed();
  if (!ok) st.lists.Memo_test.add("SFR: " + st.python.sfr.abort_reason);
  return ok;
}

void AP_Cal_MTF(Station& st) {
  double mtf30 = 0, mtf50 = 0;
  PythonSfrRunner runner(st.python.host());
  run_sfr_test(st, mtf30, mtf50, runner);
  st.write_result(5, mtf30);
  st.write_result(6, mtf50);
}

void menu_mtf(Station& st) {
  double mtf30 = 0, mtf50 = 0;
  PythonSfrRunner runner(st.python.host());
  run_sfr_test(st, mtf30, mtf50, runner);
}

}  // namespace vorn
