#pragma once
// The statement executor of the script language. A statement is a string
// assignment ("QRX_G_S_MEM4:str=2_3"), a numeric assignment
// ("QRX_G_S_MEM5=1+2*3") or a plain expression ("MAX(1,2)+X1610(FF)").
// Everything is text: operands and results are strings converted to numbers
// when an operator needs them; names inside expressions are not looked up.
//
// Bounds: a statement level holds at most 100 operands and brackets, function
// arguments and base conversions nest at most 100 levels deep; beyond either
// the statement is abandoned with a ConversionError. While floating-point
// traps are armed (base/fp_traps.h) a division by zero, overflow or invalid
// operation abandons the statement with a FloatError; once disarmed such
// operations give "INF", "-INF" or "NAN".
#include <string>
#include <string_view>

#include "script/param_string.h"
#include "script/variable_store.h"

namespace vorn {

class SharedBlock;
class Operator;

constexpr int kMaxOperands = 100;
constexpr int kMaxNesting = 100;

// Converts an operand to a number and rewrites its text in place: trimmed;
// "0x1F" -> "31" (signed 32 bits), "101.B" -> "5", "7.9:3" -> "007" (the value
// stays 7.9; the padding goes before the sign: "-7.9:3" -> "0-7"). A text
// that is not a number gives +infinity and stays as it is.
// Throws ConversionError for malformed hexadecimal, hexadecimal beyond 32 bits,
// binary beyond 2147483647 or a width that is not an integer (or beyond 1024).
double Operand_Value(std::string& operand);

// Reads `digits` in `from_base` (digits 0-9, A-Z / a-z as 10-35; reading stops
// at the first other character or digit not below the base) and writes the
// value in `to_base`: number text for 10, else digits 0-9, A-P ("X1020(16)"
// is "G"); "0" for zero. Throws ConversionError for a target base below 2.
std::string Convert_Base(std::string_view digits, int from_base, int to_base);

class ScriptEngine {
 public:
  ScriptEngine(SharedBlock& block, Operator& op, int own_station = 1);

  // Runs one statement; returns its result text. Throws a CommandError
  // subclass (ConversionError / FloatError) when the statement is abandoned;
  // nothing is assigned then. *success is false only when an assignment
  // target's {...} substitution failed (nothing is evaluated or assigned).
  std::string Exec_Statement(std::string_view statement, bool* success = nullptr);

  int own_station() const { return vars_.own_station(); }
  void set_own_station(int s) { vars_.set_own_station(s); }
  SharedBlock& block() { return block_; }
  Operator& op() { return op_; }
  VariableStore& variables() { return vars_; }
  const VariableStore& variables() const { return vars_; }

  // Parameter-string processing with this engine's Operator (param_string.h).
  std::string String_Proc(std::string_view original, bool real_proc, bool* proc_success_all) {
    return vorn::String_Proc(op_, original, real_proc, proc_success_all);
  }
  std::string Sub_String_Proc(std::string_view original, bool real_proc, bool* proc_success) {
    return vorn::Sub_String_Proc(op_, original, real_proc, proc_success);
  }
  bool curly_brackets_Process(std::string& text) { return vorn::curly_brackets_Process(op_, text); }

 private:
  std::string exec(std::string_view statement, bool* success, int depth);
  std::string evaluate(std::string_view expression, int depth);
  std::string call_function(int id, std::string_view args, double sign, int depth);

  SharedBlock& block_;
  Operator& op_;
  VariableStore vars_;
};

// Statements "QRX_G_S_MEM1=0" ... "QRX_G_S_MEM12=0" in order.
void AP_Clean_Share_Mem(ScriptEngine& engine);

}  // namespace vorn
