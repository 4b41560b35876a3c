#pragma once
// The command table: every code the executive may put into slot 4, mapped to
// its body. Codes compare byte for byte (no trimming, case counts).
#include <span>
#include <string_view>

namespace vorn {

class Station;

using CommandBody = void (*)(Station&);

struct CommandEntry {
  std::string_view code;
  CommandBody body;
  // Load commands (1, 1_1, 1_JPG): a raised error reports status 2, not 1.
  bool load = false;
  // Continuous commands: the trigger is set back to "1" after the write-back.
  bool continuous = false;
  // 20_1: slot 2 gets the elapsed seconds as "%2.3f" text written directly
  // into the slot instead of number text through the executor.
  bool fixed_elapsed = false;
};

// The entry of `code`, or null when no entry matches.
const CommandEntry* find_command(std::string_view code);
std::span<const CommandEntry> command_table();

// The one body of every code whose operation is not part of this build: adds
// "<code>: not available in this build" to ListBox1 and throws CommandError
// (status 1; as a sequencer step it ends the list).
void not_available(Station& st);

}  // namespace vorn
