#include "client/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "base/number_text.h"

namespace vorn {

std::optional<RunRequest> parse_run_args(const std::vector<std::string>& args,
                                                std::string* error) {
  RunRequest r;
  bool have_code = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--raw") {
      r.raw = true;
    } else if (a == "--no-wake") {
      r.wake = false;
    } else if (a == "--cancel-on-interrupt") {
      r.cancel_on_interrupt = true;
    } else if (a == "--follow") {
      r.follow = true;
    } else if (a == "--timeout" || a.rfind("--timeout=", 0) == 0) {
      std::string v;
      if (a == "--timeout") {
        if (i + 1 >= args.size()) {
          *error = "--timeout needs seconds";
          return std::nullopt;
        }
        v = args[++i];
      } else {
        v = a.substr(10);
      }
      auto s = parse_number(v);
      if (!s || !(*s < 1e9)) {
        *error = "--timeout: '" + v + "' is not a number of seconds";
        return std::nullopt;
      }
      r.timeout_s = *s;
    } else if (!have_code) {
      if (a.size() >= kSlotSize) {
        *error = "command code longer than 255 bytes";
        return std::nullopt;
      }
      r.code = a;
      have_code = true;
    } else {
      const size_t eq = a.find('=');
      auto n = eq == std::string::npos ? std::nullopt : parse_int(a.substr(0, eq));
      if (!n || *n < 5 || *n > kSlotCount) {
        *error = "parameter '" + a + "' is not N=TEXT with N in 5..64";
        return std::nullopt;
      }
      std::string text = a.substr(eq + 1);
      if (text.size() >= kSlotSize) {
        *error = "parameter of slot " + std::to_string(*n) + " longer than 255 bytes";
        return std::nullopt;
      }
      r.params.emplace_back(*n, std::move(text));
    }
  }
  if (!have_code) {
    *error = "run needs a command code";
    return std::nullopt;
  }
  return r;
}

std::optional<QrxCommandLine> parse_qrx_command_line(
    const std::vector<std::string>& argv, QrxArgsError* error,
    const std::string& default_block) {
  auto refuse = [&](std::string message, bool usage = true, int status = kExitUsage) {
    *error = {status, std::move(message), usage};
    return std::nullopt;
  };
  QrxCommandLine cl;
  cl.block = default_block;
  std::vector<std::string> args;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--block") {
      if (i + 1 >= argv.size()) return refuse("--block needs a name");
      cl.block = argv[++i];
    } else if (a.rfind("--block=", 0) == 0) {
      cl.block = a.substr(8);
    } else if (a == "--help" || a == "-h") {
      cl.verb = "help";
      return cl;
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return refuse("");
  cl.verb = args[0];
  const size_t nargs = args.size() - 1;

  if (cl.verb == "eval") {
    if (nargs != 1) return refuse("eval needs one statement");
    cl.text = args[1];
    return cl;
  }
  if (cl.verb == "run") {
    std::string err;
    auto req = parse_run_args({args.begin() + 1, args.end()}, &err);
    if (!req) return refuse(err);
    cl.run = std::move(*req);
    return cl;
  }
  if (cl.verb == "help") {  // the usage, or the reference of the codes named
    cl.rest.assign(args.begin() + 1, args.end());
    return cl;
  }
  if (cl.verb == "journal") {
    cl.rest.assign(args.begin() + 1, args.end());
    return cl;
  }
  if (cl.verb == "codes" || cl.verb == "alive") {
    if (nargs != 0) return refuse(cl.verb + " takes no arguments");
    return cl;
  }
  if (cl.verb == "msg") {
    // Signed 64-bit decimal integers, as the message parameters are.
    auto int64_of = [](const std::string& t, long long* out) {
      char* end = nullptr;
      errno = 0;
      *out = std::strtoll(t.c_str(), &end, 10);
      return !t.empty() && errno == 0 && *end == '\0';
    };
    std::vector<std::string> words;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--timeout" && i + 1 < args.size()) {
        auto t = parse_number(args[++i]);
        if (!t || !(*t >= 0 && *t < 1e9)) return refuse("--timeout needs seconds");
        cl.msg_timeout_s = *t;
      } else {
        words.push_back(args[i]);
      }
    }
    if (words.empty() || words.size() > 2 || !int64_of(words[0], &cl.wparam) ||
        (words.size() == 2 && !int64_of(words[1], &cl.lparam)))
      return refuse("msg needs an integer WPARAM and optional integer LPARAM");
    return cl;
  }
  const bool known = (cl.verb == "slots" && nargs == 0) || (cl.verb == "station" && nargs == 0) ||
                     (cl.verb == "get" && nargs == 1) || (cl.verb == "set" && nargs == 2) ||
                     (cl.verb == "exec" && nargs == 1);
  if (!known) return refuse("unknown command or wrong number of arguments: " + cl.verb);
  if (cl.verb == "get" || cl.verb == "set") {
    auto n = parse_int(args[1]);
    if (!n || *n < 1 || *n > kSlotCount)
      return refuse("slot number must be 1.." + std::to_string(kSlotCount) + ", not \"" +
                        args[1] + "\"",
                    false);
    cl.slot = *n;
  }
  if (cl.verb == "set") {
    if (args[2].size() >= kSlotSize)
      return refuse("slot text longer than " + std::to_string(kSlotSize - 1) + " bytes", false);
    cl.text = args[2];
  }
  if (cl.verb == "exec") cl.text = args[1];
  return cl;
}

}  // namespace vorn
