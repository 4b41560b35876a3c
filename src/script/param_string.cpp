#include "script/param_string.h"

#include "base/number_text.h"
#include "base/operator.h"

namespace vorn {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Consumes a variable reference at the start of `body` ('name' with an
// optional ":format") and leaves `body` at the "+" that follows it (or empty).
void skip_reference(std::string_view& body) {
  size_t q = body.find('\'', 1);
  body = q == std::string_view::npos ? std::string_view() : trim_view(body.substr(q + 1));
  if (!body.empty() && body[0] == ':') {
    size_t plus = body.find('+');
    // A "+" followed by a digit belongs to the format (an exponent sign such
    // as in "0.00E+00"); the format then runs to the next "+".
    if (plus != std::string_view::npos && plus + 1 < body.size() && is_digit(body[plus + 1]))
      plus = body.find('+', plus + 1);
    body = plus == std::string_view::npos ? std::string_view() : body.substr(plus);
  } else {
    size_t plus = body.find('+');
    body = plus == std::string_view::npos ? std::string_view() : body.substr(plus);
  }
}

}  // namespace

std::string Sub_String_Proc(Operator& op, std::string_view original, bool /*real_proc*/,
                            bool* proc_success) {
  bool ok = true;
  std::string result;
  auto done = [&](std::string r) {
    if (proc_success) *proc_success = ok;
    return r;
  };
  if (original.empty()) return done({});
  if (original[0] != '[') return done(std::string(original));
  std::string_view t = trim_view(original);
  if (t.back() != ']') {
    op.message_box(BoxKind::Error, "Format error: not end with \"]\"");
    ok = false;
    return done({});
  }
  std::string_view body = t.size() >= 2 ? trim_view(t.substr(1, t.size() - 2)) : std::string_view();
  while (!body.empty()) {
    const size_t before = body.size();
    if (body[0] == '"') {
      body.remove_prefix(1);
      const std::string_view after_open = body;
      for (;;) {
        size_t q = body.find('"');
        if (q == std::string_view::npos) {
          // The next pass reads on from the opening quote, doubled quotes
          // included.
          op.message_box(BoxKind::Error, "Can not find another \"");
          ok = false;
          body = after_open;
          break;
        }
        if (q + 1 < body.size() && body[q + 1] == '"') {
          // A doubled quote stands for one quote inside the literal.
          result.append(body.substr(0, q + 1));
          body.remove_prefix(q + 2);
          continue;
        }
        result.append(body.substr(0, q));
        body = trim_view(body.substr(q + 1));
        break;
      }
    }
    if (!body.empty() && body[0] == '+') body = trim_view(body.substr(1));
    if (!body.empty() && body[0] == '\'') {
      skip_reference(body);
      ok = false;  // unresolved reference: no value exists for it
    }
    if (body.size() == before) {
      ok = false;  // nothing readable here (a bare word, a stray character)
      break;
    }
  }
  return done(std::move(result));
}

std::string String_Proc(Operator& op, std::string_view original, bool real_proc,
                        bool* proc_success_all) {
  std::string text(original);
  if (!curly_brackets_Process(op, text)) {
    if (proc_success_all) *proc_success_all = false;
    return {};
  }
  std::string result;
  bool all = true;
  std::string_view rest = text;
  size_t br = rest.find(kCrLf);
  while (br != std::string_view::npos) {
    bool ok = true;
    result += Sub_String_Proc(op, trim_view(rest.substr(0, br)), real_proc, &ok);
    result += kCrLf;
    all = all && ok;
    rest = trim_view(rest.substr(br + 2));
    br = rest.find(kCrLf);
  }
  bool ok = true;
  result += Sub_String_Proc(op, rest, real_proc, &ok);
  if (proc_success_all) *proc_success_all = all && ok;
  return result;
}

bool curly_brackets_Process(Operator& op, std::string& text) {
  // A replaced group never contains "}", and nothing before the first "{"
  // contains either brace, so both searches may resume at the replacement.
  size_t from = 0;
  for (;;) {
    size_t open = text.find('{', from);
    if (open == std::string::npos) return true;
    size_t close = text.find('}', from);
    if (close == std::string::npos || close < open) return true;
    bool ok = true;
    std::string inner = String_Proc(op, std::string_view(text).substr(open + 1, close - open - 1),
                                    true, &ok);
    if (!ok) return false;
    text.replace(open, close - open + 1, inner);
    from = open;
  }
}

}  // namespace vorn
