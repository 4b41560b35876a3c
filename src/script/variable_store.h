#pragma once
// The variable store: where every assignment of the script language lands.
// A name selects a global slot of the shared block ("QRX_G_S_MEM<n>"), the own
// station's private value ("QRX_P_S_MEM<s>") or an entry of one of two local
// tables (numbers and strings). The store only writes; refusals are reported
// as modal boxes through the Operator and leave every earlier value as it was.
#include <array>
#include <string>
#include <string_view>

namespace vorn {

class SharedBlock;
class Operator;

struct TINI_Num_Variable {
  std::string Name;  // trimmed, upper case, at most 64 characters; empty = free
  double Value = 0;
};

struct TINI_Str_Variable {
  std::string Name;
  std::string Value;
};

constexpr int kLocalVariableCount = 256;
constexpr size_t kVariableNameLength = 64;
constexpr size_t kMaxSlotString = 128;

class VariableStore {
 public:
  VariableStore(SharedBlock& block, Operator& op, int own_station = 1);

  // Stores `value` under `name`: parsed as a number when !is_string ("Str to
  // Float fail" box when it is not one), else as text.
  void Assign_Var(std::string_view name, std::string_view value, bool is_string);
  void Set_Num_Var(std::string_view name, double value);
  void Set_Str_Var(std::string_view name, std::string_view text);

  int own_station() const { return own_station_; }
  void set_own_station(int s) { own_station_ = s; }

  // The local tables (used entries form a prefix). Long names are kept cut
  // to 64 characters and compared cut, so re-assigning a long name finds
  // its entry again instead of taking a new one.
  const std::array<TINI_Num_Variable, kLocalVariableCount>& num_variables() const { return num_; }
  const std::array<TINI_Str_Variable, kLocalVariableCount>& str_variables() const { return str_; }

 private:
  enum class Kind { Global, Private, Local };
  struct Target {
    Kind kind;
    std::string name;  // normalised
    int number;        // slot or station number, -1 when unreadable
  };
  Target classify(std::string_view name) const;
  // Write to a global slot or to this station's private slot; an error box
  // instead when the target may not be written. Strings longer than
  // kMaxSlotString are refused when `check_length` is set.
  void write_global(const Target& t, std::string_view text, bool check_length);
  void write_private(const Target& t, std::string_view text, bool check_length);

  SharedBlock& block_;
  Operator& op_;
  int own_station_;
  std::array<TINI_Num_Variable, kLocalVariableCount> num_{};
  std::array<TINI_Str_Variable, kLocalVariableCount> str_{};
};

}  // namespace vorn
