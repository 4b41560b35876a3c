#pragma once
// Start-up steps that belong to other parts of the station, called by
// StationHost::start at their place in the order.
namespace vorn {

class Station;

// Reads the colour reference tables ("X-rate_standard.INF",
// "ISO12233_2017_standard.INF" in the program folder) into st.measure;
// missing values take 999.99999.
void load_reference_tables(Station& st);

}  // namespace vorn
