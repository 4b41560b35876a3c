#pragma once
// The command registry: one row per code that the executive may put into
// slot 4 or a section-list step may name. A row holds the code's body, its
// section-list operation (or none), what it does, its flags, the slots it
// reads (name, type, range, fallback, an example) and writes, what it needs
// done before, and the statuses it ends with besides the general rules. The
// dispatcher, the sequencer, the message port's code table (qrx codes), the
// window's menus and the tests that drive every code all read it; nothing
// else lists codes.
//
// Adding a command: see "Adding a command" in station/station.h.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class Station;

using CommandBody = void (*)(Station&);

// What a slot holds for the command that reads it.
enum class SlotType {
  Integer,   // a decimal 32-bit integer
  Number,    // number text ("0.734", "1E20", "INF")
  Text,      // any text: a section, a key, a camera name, a colour
  FileIn,    // the name of a file the command reads (the path rule, from the home folder)
  FileOut,   // the name of a file or folder the command writes there (the path rule)
  TestName,  // a test folder's name, or a file in it: inside Test_Result (the path rule)
};

// "integer", "number", "text", "file to read", "file or folder to write",
// "test folder name".
std::string_view slot_type_text(SlotType t);

// A slot a command reads from the slot cache.
struct SlotRead {
  int slot = 0;            // 1..64; 0 when `named_by` tells which
  SlotType type = SlotType::Text;
  std::string_view name = {};  // what the value is
  std::string range = {};  // the values it takes, in words; empty: any of its type
  // What an empty or unreadable value stands for; empty: none, and a text
  // that is no number fails an Integer or Number slot (status 1, 2 for the
  // load commands).
  std::string_view fallback = {};
  // What an empty value stands for (an unreadable one still fails); empty:
  // none. A cache entry is empty only until a first text reaches it.
  std::string_view when_empty = {};
  std::string_view example = {};  // a value with which the command does its work
  // lo <= hi: a number outside lo..hi is refused (status 1, 2 for the load
  // commands). Either end may stay open (kOpen).
  double lo = 1, hi = 0;
  int named_by = 0;  // the cache entry whose number this slot holds

  bool refused_outside() const { return lo <= hi; }

  // Modifiers for the rows.
  SlotRead within(double low, double high) const;  // refused outside, range "low..high"
  SlotRead values(std::string_view words) const;   // range in words, nothing refused
  SlotRead or_else(std::string_view value) const;  // the fallback
  SlotRead if_empty(std::string_view value) const;  // when_empty
};

inline constexpr double kOpen = 1e300;

// A slot a command writes: through the statement executor and the cache
// (result slots), the cache alone (cache_only), or the block alone
// (block_only: slots the command clears or answers in the block).
struct SlotWrite {
  int slot = 0;  // 1..64; 0 when `named_by` tells which
  std::string_view name = {};
  bool cache_only = false;
  bool block_only = false;
  int named_by = 0;
};

// A status the command ends with and when (besides 0 when done, and the
// general rules: 1 for a slot that is no number, a name the path rule
// refuses, any failure; 2 for those of the load commands). Status -1: the
// tick ends without write-back and the trigger stays raised.
struct StatusUse {
  int status = 0;
  std::string_view when = {};
};

enum CommandFlag : unsigned {
  kContinuous = 1u << 0,     // the trigger is raised again after each run
  kGuarded = 1u << 1,        // the dispatcher runs the operation only once its table entry is filled
  kSequencerOnly = 1u << 2,  // a section-list step only: the executive cannot post it
  kLoad = 1u << 3,           // an error ends with status 2, not 1
  kFixedElapsed = 1u << 4,   // slot 2 as "%2.3f" text written straight into the slot
  kFolderToSlot5 = 1u << 5,  // as a step, cache entry 5 := the test folder name first
  kRunsPython = 1u << 6,     // runs a script in the embedded interpreter
};

// What must have happened before a row's examples do their work.
enum Need : unsigned {
  kNeedsPicture = 1u << 0,          // a picture in the working image (1, 1_1 or 1_JPG)
  kNeedsCrop = 1u << 1,             // a crop of it in the crop image (3)
  kNeedsTestFolder = 1u << 2,       // a test folder named (52, 60 or 61)
  kNeedsEdgeCrop = 1u << 3,         // a crop holding a slanted edge (3)
  kNeedsEdgeMeasured = 1u << 4,     // an edge measured into the SFR chart (14 or 14_3)
  kNeedsIsoChart = 1u << 5,         // a picture of the ISO 12233:2017 chart loaded
  kNeedsCrosses = 1u << 6,          // its four crosses located (4_1)
  kNeedsChartPositions = 1u << 7,   // its squares, regions, boxes and grey ring placed (6_1)
  kNeeds24Chart = 1u << 8,          // the 24-patch chart located (7)
  kNeedsMeasuredColours = 1u << 9,  // measured colours in the test's result file ([X_rate_Color])
  kNeedsWebcam = 1u << 10,          // the web camera running (2_1)
  kNeedsCaptureCamera = 1u << 11,   // the capture camera open (2_5)
};

// The texts of the needs set in `needs`, in the order above.
std::vector<std::string_view> need_texts(unsigned needs);

struct CommandRow {
  std::string_view code = {};
  CommandBody command = nullptr;  // the dispatcher's body; null: a step only
  CommandBody step = nullptr;     // the section-list operation; null: the step does nothing
  std::string_view method = {};   // the operation's name, or what it does in a few words
  std::string_view does = {};     // what the code does, for the reference
  unsigned flags = 0;             // CommandFlag
  unsigned needs = 0;             // Need
  std::vector<SlotRead> reads = {};
  std::vector<SlotWrite> writes = {};
  std::vector<StatusUse> statuses = {};

  bool has(CommandFlag f) const { return (flags & f) != 0; }
  bool continuous() const { return has(kContinuous); }
  bool load() const { return has(kLoad); }
  // Every body of the row is part of this build (none is not_available).
  bool built() const;
};

// Every row: the executive's codes in table order, then the steps only.
std::span<const CommandRow> command_rows();

// The row of `code` (byte for byte: no trimming, case counts), or null.
const CommandRow* find_row(std::string_view code);
// The row of a code the executive may post (it has a dispatcher body).
const CommandRow* find_command(std::string_view code);
// The row of a code a section-list step runs (it has a step operation).
const CommandRow* find_step(std::string_view code);
// False for an unknown code or one whose row is not built.
bool command_built(std::string_view code);

// The one body of a code whose operation is not part of this build: adds
// "<code>: not available in this build" to ListBox1 and throws CommandError
// (status 1; as a sequencer step it ends the list).
void not_available(Station& st);

}  // namespace vorn
