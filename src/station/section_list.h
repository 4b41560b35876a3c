#pragma once
// Step table of the section-list sequencer (command 61): the codes a step of
// "Test_Function_List.INF" may name and the operation each runs. Steps call
// the raw operations, without the guards, value checks and ListBox1 clearing
// of the dispatcher's versions; a code not in this table does nothing.
#include <span>
#include <string_view>

#include "station/command_table.h"

namespace vorn {

struct StepEntry {
  std::string_view code;
  CommandBody body;
  // Cache entry 5 := test folder name before the operation (steps 1, 52, 55, 60).
  bool folder_to_slot5 = false;
};

const StepEntry* find_step(std::string_view code);
std::span<const StepEntry> step_table();

}  // namespace vorn
