#pragma once
// Measurement state the station keeps between commands (reference tables of
// the colour charts, chart tables, ...). Filled in by the measurement work;
// the station owns one MeasureState.
namespace vorn {
struct MeasureState {};
}  // namespace vorn
