#pragma once
// Failure reporting shared by command adapters: an error of the body also
// goes to ListBox1 as "<label>: <message>" before it reaches the dispatcher
// (status 1), so the operator sees why without opening the debug memo.
#include <exception>
#include <optional>
#include <string>

#include "base/number_text.h"
#include "station/station.h"

namespace vorn {

template <class Body>
void reported(Station& st, const std::string& label, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    st.lists.ListBox1.add(label + ": " + e.what());
    throw;
  }
}

// Cache entry n as an integer, or `def` when it holds no integer (for the
// parameters that have a default).
inline int param_int_or(const Station& st, int n, int def) {
  const std::optional<int> v = parse_int(st.cache(n));
  return v ? *v : def;
}

}  // namespace vorn
