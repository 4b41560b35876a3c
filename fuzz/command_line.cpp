// Command lines of qrx (the executive's companion) and of the station: the
// input's lines are the arguments. A parsed qrx command line stays within the
// block's limits: slot numbers 1..64, parameters 5..64, texts under 256 bytes.
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "client/command_line.h"
#include "station/startup.h"

VORN_FUZZ_TARGET(command_line) {
  using namespace vorn;
  std::vector<std::string> args;
  for (std::string_view line : fuzz::lines(fuzz::as_text(data, size))) args.emplace_back(line);

  QrxArgsError error;
  if (const auto cl = parse_qrx_command_line(args, &error)) {
    if (cl->verb == "get" || cl->verb == "set")
      VORN_FUZZ_CHECK("command_line", cl->slot >= 1 && cl->slot <= kSlotCount,
                      std::to_string(cl->slot));
    if (cl->verb == "set") VORN_FUZZ_CHECK("command_line", cl->text.size() < kSlotSize, cl->text);
    if (cl->verb == "run") {
      VORN_FUZZ_CHECK("command_line", cl->run.code.size() < kSlotSize, cl->run.code);
      for (const auto& [n, text] : cl->run.params)
        VORN_FUZZ_CHECK("command_line", n >= 5 && n <= kSlotCount && text.size() < kSlotSize,
                        std::to_string(n) + "=" + text);
    }
  } else {
    VORN_FUZZ_CHECK("command_line", error.exit_status == kExitFailure || error.exit_status == kExitUsage,
                    std::to_string(error.exit_status));
  }

  std::vector<char*> argv{const_cast<char*>("vorn_lumsee")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string why;
  parse_options(int(argv.size() - 1), argv.data(), "/nonexistent", &why);
  return 0;
}
