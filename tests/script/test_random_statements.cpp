// Seeded, grammar-aware random statements. Each statement is generated with
// its value computed by an independent reference (precedence climbing over
// the generated operands), so a wrong priority, grouping, sign, operand form
// or function shows as a mismatch. A second pass mutates the same texts into
// malformed ones: they must end in a result or a CommandError, never worse.
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "base/errors.h"
#include "base/number_text.h"
#include "script_fixture.h"

namespace vorn::test {
namespace {

// Values travel as number text between operations, so the reference rounds
// through the same text after every step.
double as_text(double v) { return *parse_number(format_number(v)); }

struct Abandon {};  // the reference's "this statement traps"

int64_t ref_int(double v) {
  if (!(v >= -9.2e18 && v <= 9.2e18)) throw Abandon{};
  return int64_t(v);
}

struct OpDef {
  const char* text;
  int prio;
};
const OpDef kRefOps[] = {{"+", 1},     {"-", 1},   {"*", 2},     {"/", 2},     {"%", 3},
                         {" AND ", 3}, {" OR ", 3}, {" XOR ", 3}, {" MOD ", 3}, {"<", 1},
                         {">", 1},     {"<=", 1},  {">=", 1},    {"==", 1},    {"<>", 1},
                         {"&&", 1},    {"||", 1}};

double ref_apply(const std::string& op, double a, double b) {
  double r;
  if (op == "+") r = a + b;
  else if (op == "-") r = a - b;
  else if (op == "*") r = a * b;
  else if (op == "/") {
    if (b == 0) throw Abandon{};
    r = a / b;
  } else if (op == "%" || op == " MOD ") {
    int64_t x = ref_int(std::nearbyint(a)), y = ref_int(std::nearbyint(b));
    if (y == 0) throw Abandon{};
    r = double(y == -1 ? 0 : x % y);
  } else if (op == " AND ") r = double(ref_int(std::trunc(a)) & ref_int(std::trunc(b)));
  else if (op == " OR ") r = double(ref_int(std::trunc(a)) | ref_int(std::trunc(b)));
  else if (op == " XOR ") r = double(ref_int(std::trunc(a)) ^ ref_int(std::trunc(b)));
  else if (op == "<") r = a < b;
  else if (op == ">") r = a > b;
  else if (op == "<=") r = a <= b;
  else if (op == ">=") r = a >= b;
  else if (op == "==") r = a == b;
  else if (op == "<>") r = a != b;
  else if (op == "&&") r = ref_int(std::trunc(a)) != 0 && ref_int(std::trunc(b)) != 0;
  else r = (ref_int(std::trunc(a)) | ref_int(std::trunc(b))) != 0;
  if (!std::isfinite(r)) throw Abandon{};
  return as_text(r);
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // One statement level: its text and its reference value (nullopt: traps).
  std::pair<std::string, std::optional<double>> level(int depth, bool commas_allowed) {
    const int n = 1 + pick(depth == 0 ? 6 : 4);
    std::vector<double> vals;
    std::vector<int> ops;
    std::string text;
    bool traps = false;
    for (int i = 0; i < n; ++i) {
      auto [t, v] = operand(depth, commas_allowed);
      if (!v) traps = true;
      text += t;
      vals.push_back(v.value_or(0));
      if (i + 1 < n) {
        // An unsigned group or call that gives a negative number leaves text
        // starting with "-", where a "-" operator right after it is not found
        // (the whole "-5-2" becomes one operand); the table tests cover that.
        const bool leads_with_minus = replaced_ && !(v && *v >= 0);
        const int n_ops = int(std::size(kRefOps));
        int k = pick(n_ops);
        while (leads_with_minus && kRefOps[k].text == std::string_view("-")) k = pick(n_ops);
        ops.push_back(k);
        text += kRefOps[k].text;
      }
    }
    if (traps) return {text, std::nullopt};
    try {
      size_t pos = 0;
      return {text, climb(vals, ops, pos, 1)};
    } catch (Abandon) {
      return {text, std::nullopt};
    }
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  // Precedence climbing: priority 3 groups from the right, 1 and 2 from the left.
  double climb(const std::vector<double>& vals, const std::vector<int>& ops, size_t& pos, int min_prio) {
    double lhs = vals[pos];
    while (pos < ops.size() && kRefOps[ops[pos]].prio >= min_prio) {
      const OpDef& op = kRefOps[ops[pos]];
      ++pos;
      double rhs = climb(vals, ops, pos, op.prio == 3 ? 3 : op.prio + 1);
      lhs = ref_apply(op.text, lhs, rhs);
    }
    return lhs;
  }

  // Whether the operand last generated is an unsigned group or call, whose
  // text is replaced by its result before the operator search.
  bool replaced_ = false;

  std::pair<std::string, std::optional<double>> operand(int depth, bool commas_allowed) {
    const int kind = depth >= 3 ? pick(4) : pick(10);
    replaced_ = false;
    switch (kind) {
      case 0:
      case 1: {  // decimal literal, maybe signed or fractional
        int v = pick(21);
        bool neg = pick(4) == 0;
        if (pick(5) == 0) {
          std::string t = (neg ? "-" : "") + std::to_string(v) + ".25";
          return {t, as_text((neg ? -1 : 1) * (v + 0.25))};
        }
        return {(neg ? "-" : "") + std::to_string(v), double(neg ? -v : v)};
      }
      case 2: {  // hexadecimal; a last digit E would make a following "+"/"-" an exponent sign
        int v = pick(4096);
        if (v % 16 == 14) ++v;
        char buf[16];
        std::snprintf(buf, sizeof buf, pick(2) ? "0x%X" : "0x%x", v);
        return {buf, double(v)};
      }
      case 3: {  // binary
        int v = 1 + pick(63);
        std::string t;
        for (int b = v; b; b >>= 1) t.insert(t.begin(), char('0' + (b & 1)));
        return {t + (pick(2) ? ".B" : ".b"), double(v)};
      }
      case 4:
      case 5: {  // group, maybe negated
        auto [t, v] = level(depth + 1, commas_allowed);
        bool neg = pick(3) == 0;
        replaced_ = !neg;
        return {(neg ? "-(" : "(") + t + ")", v ? std::optional<double>(neg ? -*v : *v) : std::nullopt};
      }
      case 6: {  // ABS with a sign factor
        auto [t, v] = level(depth + 1, commas_allowed);
        bool neg = pick(3) == 0;
        return {(neg ? "-ABS(" : "ABS(") + t + ")",
                v ? std::optional<double>(as_text(std::fabs(*v) * (neg ? -1 : 1))) : std::nullopt};
      }
      case 7:
      case 8: {
        if (!commas_allowed) return operand(depth, false);
        const bool is_max = pick(2) == 0;
        const int n = 1 + pick(4);
        std::string t = is_max ? "MAX(" : "min(";
        std::optional<double> best = is_max ? -HUGE_VAL : HUGE_VAL;
        for (int i = 0; i < n; ++i) {
          // No commas inside arguments: splitting skips only the first group.
          auto [a, v] = level(depth + 1, false);
          t += (i ? "," : "") + a;
          if (!v)
            best.reset();
          else if (best)
            best = is_max ? std::max(*best, *v) : std::min(*best, *v);
        }
        replaced_ = true;
        return {t + ")", best};
      }
      default: {  // base conversion of a hexadecimal digit string
        int v = pick(65536);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", v);
        return {std::string("X1610(") + buf + ")", double(v)};
      }
    }
  }

  std::mt19937 rng_;
};

TEST_F(ScriptTest, RandomStatementsMatchTheReference) {
  Generator gen(20261213);
  int checked = 0, trapped = 0;
  for (int i = 0; i < 3000; ++i) {
    auto [text, expected] = gen.level(0, true);
    const int slot = 1 + gen.pick(kSlotCount);
    const bool assign = gen.pick(2) == 0;
    const std::string statement = assign ? "QRX_G_S_MEM" + std::to_string(slot) + "=" + text : text;
    block->write_slot(slot, "unchanged");
    SCOPED_TRACE(statement);
    if (!expected) {
      EXPECT_THROW(run(statement), FloatError);
      EXPECT_EQ(block->read_slot(slot), "unchanged");
      ++trapped;
      continue;
    }
    std::string result;
    ASSERT_NO_THROW(result = run(statement));
    auto v = parse_number(result);
    ASSERT_TRUE(v.has_value()) << result;
    EXPECT_EQ(*v, *expected) << result;
    if (assign) {
      EXPECT_EQ(block->read_slot(slot), format_number(*expected));
    }
    ++checked;
  }
  EXPECT_TRUE(op.boxes.empty());
  // Both outcomes must be exercised for the test to mean something.
  EXPECT_GT(checked, 2000);
  EXPECT_GT(trapped, 20);
}

TEST_F(ScriptTest, MutatedStatementsEndCleanly) {
  Generator gen(7);
  std::mt19937 rng(99);
  static const char kChars[] = "()[]{}\"',:=+-*/%^<>!&|. xXbBeE0123456789\xE9\xFF";
  const std::string alphabet = std::string(kChars, sizeof kChars);  // with the final NUL
  auto r = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int results = 0, errors = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string s = gen.level(0, true).first;
    for (int m = 1 + int(r(4)); m > 0; --m) {
      switch (r(3)) {
        case 0: s.insert(s.begin() + long(r(s.size() + 1)), alphabet[r(alphabet.size())]); break;
        case 1: if (!s.empty()) s.erase(s.begin() + long(r(s.size()))); break;
        default: if (!s.empty()) s.insert(r(s.size() + 1), s.substr(r(s.size()), 1 + r(8)));
      }
    }
    if (r(4) == 0) s = "QRX_G_S_MEM" + std::to_string(r(70)) + (r(2) ? "=" : ":str=") + s;
    try {
      engine.Exec_Statement(s);
      ++results;
    } catch (const CommandError&) {
      ++errors;
    }
  }
  EXPECT_GT(results, 100);
  EXPECT_GT(errors, 10);
}

}  // namespace
}  // namespace vorn::test
