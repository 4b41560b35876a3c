#pragma once
// The reference of the codes, written from the command registry's rows and
// nothing else: what a code does, how it runs, what must come first, the
// slots it reads and writes, its statuses and an example request. One text
// per code for qrx help, the Python client's Block.help and the window's
// tooltips; one Markdown page of every code for docs/commands.md.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/command_registry.h"

namespace vorn {

// One slot line of the reference: "5" or "2..12", or "[16]" for the cache
// entry whose number slot 16 holds.
struct ReferenceSlot {
  std::string slot;
  std::string name;
  std::string details;  // type, range, fallbacks, example; or where it is written
};

struct CommandReference {
  std::string code;
  std::string title;  // the operation's name, or what it does in a few words
  std::string does;
  std::vector<std::string> runs;   // how and where it runs (request, step, continuous, ...)
  std::vector<std::string> needs;  // what must have happened before
  std::vector<ReferenceSlot> reads, writes;
  std::vector<std::pair<std::string, std::string>> statuses;  // status, when
  std::string example;  // a qrx run line that does the work; empty for a step only
};

CommandReference command_reference(const CommandRow& row);

// The reference of one code as plain text, lines of at most `width`
// columns (longer words stay whole).
std::string command_help_text(const CommandRow& row, size_t width = 78);

// The reference of one code by its text, or nothing for an unknown code.
std::string command_help_text(std::string_view code, size_t width = 78);

// The numbers of the slots a code writes into the block (its results, slots
// it clears), ascending, without 2 and 3; "-" for none: the code table's
// column the clients print after a run.
std::string result_slot_list(const CommandRow& row);

// The reference page of every code, Markdown (docs/commands.md).
std::string command_reference_page();

}  // namespace vorn
