#include "station/port_requests.h"

#include <charconv>
#include <sstream>

#include "journal/journal.h"
#include "station/command_reference.h"
#include "station/command_registry.h"
#include "station/messages.h"
#include "station/station.h"

namespace vorn {

namespace {

std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

std::string codes_reply() {
  std::string out;
  for (const CommandRow& r : command_rows()) {
    out.append(r.code);
    for (bool flag : {r.built(), r.continuous(), r.command != nullptr, r.step != nullptr})
      out += flag ? "\t1" : "\t0";
    out += '\t';
    out.append(r.method);
    out += '\t' + result_slot_list(r) + '\n';
  }
  return out;
}

std::string state_reply(const Station& st) {
  std::string out = "commands " + std::to_string(st.commands_run()) + "\n";
  const Station::PendingRequest& p = st.pending();
  if (p.active)
    out += "pending " + std::to_string(p.since_ms) + " " + one_line(p.code) + "\n";
  else
    out += "pending -\n";
  return out;
}

std::string log_reply(const Station& st, uint64_t n) {
  const Station::CommandRecord* r = st.command_record(n);
  if (!r) return "none " + std::to_string(n) + "\n";
  std::string out = "command " + std::to_string(r->seq) + " " + std::to_string(r->status) + " " +
                    one_line(r->code) + "\n";
  if (r->dropped) out += "dropped " + std::to_string(r->dropped) + "\n";
  for (const std::string& l : r->list_lines) out += "ListBox1: " + one_line(l) + "\n";
  for (const std::string& l : r->memo_lines) out += "Memo_test: " + one_line(l) + "\n";
  return out;
}

// "5 6 7" for the bits set, "-" for none.
std::string slot_list(uint64_t bits) {
  std::string out;
  for (int n = 1; n <= 64; ++n)
    if (bits & (uint64_t(1) << (n - 1))) out += (out.empty() ? "" : " ") + std::to_string(n);
  return out.empty() ? "-" : out;
}

std::string slots_reply(const Station& st, uint64_t n) {
  const Station::CommandRecord* r = st.command_record(n);
  if (!r) return "none " + std::to_string(n) + "\n";
  return "command " + std::to_string(r->seq) + " " + one_line(r->code) + "\nread " + slot_list(r->slot_use.read) +
         "\nwritten " + slot_list(r->slot_use.written) + "\n";
}

std::string journal_reply(const Station& st) {
  const Journal* j = st.journal();
  if (!j) return "journal off\n";
  const JournalStats s = j->stats();
  auto text = [](const std::string& t) { return t.empty() ? std::string("-") : one_line(t); };
  return "file " + one_line(s.file) + "\nrecords " + std::to_string(s.last_id) + "\nwritten " +
         std::to_string(s.written) + "\nwaiting " + std::to_string(s.waiting) + "\nlost " +
         std::to_string(s.lost) + "\nproblem " + text(s.problem) + "\npostgres " +
         text(s.postgres) + "\npostgres_connected " + (s.postgres_connected ? "1" : "0") +
         "\npostgres_sent " + std::to_string(s.postgres_sent) + "\npostgres_refused " +
         std::to_string(s.postgres_refused) + "\npostgres_problem " + text(s.postgres_problem) +
         "\n";
}

std::string wake_reply(Station& st) {
  const Station::WakeOutcome w = st.wake();
  const std::string n = std::to_string(st.commands_run());
  switch (w) {
    case Station::WakeOutcome::Ran:
      return "done " + n + "\n" + log_reply(st, st.commands_run());
    case Station::WakeOutcome::Busy:
      return "busy " + n + "\n";
    case Station::WakeOutcome::Idle:
      return "idle " + n + "\n";
    case Station::WakeOutcome::Held:
      break;
  }
  return "pending " + n + "\n";
}

}  // namespace

std::string answer_port_request(Station& st, const std::string& request) {
  std::istringstream in(request);
  std::string word;
  in >> word;
  if (word == "codes") return codes_reply();
  if (word == "state") return state_reply(st);
  if (word == "wake") return wake_reply(st);
  if (word == "journal") return journal_reply(st);
  if (word == "help") {
    std::string code;
    in >> code;
    const CommandRow* row = code.empty() ? nullptr : find_row(code);
    if (!row) return "error: no code '" + one_line(code) + "'; the codes are listed by 'codes'\n";
    return command_help_text(*row);
  }
  if (word == "log" || word == "slots") {
    std::string num;
    in >> num;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
    if (num.empty() || ec != std::errc() || end != num.data() + num.size())
      return "error: expected '" + word + " <command number>'\n";
    return word == "log" ? log_reply(st, n) : slots_reply(st, n);
  }
  std::istringstream msg(request);
  long long w = 0, l = 0;
  if (!(msg >> w))
    return "error: expected '<wparam> <lparam>', 'codes', 'state', 'log <n>', 'slots <n>', 'journal', "
           "'help <code>' or 'wake'\n";
  if (!(msg >> l)) l = 0;
  return std::to_string(handle_station_message(st, w, l)) + "\n";
}

}  // namespace vorn
