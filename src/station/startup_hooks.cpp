#include "station/startup_hooks.h"

#include "measure/colour_chart.h"
#include "station/station.h"

namespace vorn {

void load_reference_tables(Station& st) { load_reference_tables(st.measure, st.home()); }

}  // namespace vorn
