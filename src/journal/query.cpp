/*
 * Formats journal records for `qrx journal` and runs that command. run_journal_cli parses the
 * options into a JournalFilter and an output form. It then finds the journal file from --file,
 * --home, the station's answer to "journal" or $VORN_LUMSEE_HOME, in that order, and opens it
 * read-only. Each selected record is streamed through record_line, record_csv or record_json, or
 * --stats prints the counters instead. The three forms share json_string, iso_utc and origin_name,
 * so they spell values the same way.
 */
#include "journal/query.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sstream>

#include "base/text_fields.h"
#include "journal/text.h"

namespace vorn {

namespace {

// Slot texts as a JSON object keyed by slot number, in the vector's order; an empty list gives
// "{}". Example: (3,"0") and (5,"x") give {"3":"0","5":"x"}.
std::string json_slots(const SlotTexts& s) {
  std::string out = "{";
  for (const auto& [n, t] : s) {
    if (out.size() > 1) out += ',';
    out += '"' + std::to_string(n) + "\":" + json_string(t);
  }
  return out + "}";
}

// Empty text means "none" and becomes JSON null, as picture and picture_sha256 use it.
std::string json_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

// Nine significant digits: 0.1234567891 prints as 0.123456789, and 2.5 as 2.5.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// The text-line form " 3=0 5=x": each slot follows a space, with texts unquoted.
std::string slot_list(const SlotTexts& s) {
  std::string out;
  for (const auto& [n, t] : s) out += " " + std::to_string(n) + "=" + t;
  return out;
}

}  // namespace

// run and step of 0 become null; the messages form a JSON array of strings.
std::string record_json(const JournalRecord& r) {
  std::string messages = "[";
  for (const std::string& m : r.messages) {
    if (messages.size() > 1) messages += ',';
    messages += json_string(m);
  }
  messages += ']';
  return "{\"id\":" + std::to_string(r.id) + ",\"time\":" + json_string(iso_utc(r.time_us)) +
         ",\"block\":" + json_string(r.block) + ",\"host\":" + json_string(r.host) +
         ",\"code\":" + json_string(r.code) + ",\"origin\":" + json_string(origin_name(r.origin)) +
         ",\"run\":" + (r.run > 0 ? std::to_string(r.run) : "null") +
         ",\"step\":" + (r.step > 0 ? std::to_string(r.step) : "null") +
         ",\"reads\":" + json_slots(r.reads) + ",\"writes\":" + json_slots(r.writes) +
         ",\"status\":" + std::to_string(r.status) + ",\"elapsed\":" + number(r.elapsed) +
         ",\"messages\":" + messages + ",\"test\":" + json_string(r.test) +
         ",\"picture\":" + json_or_null(r.picture) +
         ",\"picture_sha256\":" + json_or_null(r.picture_sha256) + "}";
}

std::string csv_header() {
  return "id,time,block,host,code,origin,run,step,status,elapsed,test,reads,writes,messages,"
         "picture,picture_sha256";
}

// Columns follow csv_header. The id, time, origin, numbers and picture_sha256 are written bare,
// and texts pass through csv_field. Reads, writes and messages become one field each.
std::string record_csv(const JournalRecord& r) {
  return std::to_string(r.id) + "," + iso_utc(r.time_us) + "," + csv_field(r.block) + "," +
         csv_field(r.host) + "," + csv_field(r.code) + "," + origin_name(r.origin) + "," +
         (r.run > 0 ? std::to_string(r.run) : "") + "," +
         (r.step > 0 ? std::to_string(r.step) : "") + "," + std::to_string(r.status) + "," +
         number(r.elapsed) + "," + csv_field(r.test) + "," + csv_field(json_slots(r.reads)) + "," +
         csv_field(json_slots(r.writes)) + "," + csv_field(joined(r.messages)) + "," +
         csv_field(r.picture) + "," + r.picture_sha256;
}

std::string record_line(const JournalRecord& r) {
  std::string origin = origin_name(r.origin);
  if (r.run > 0) origin += " run " + std::to_string(r.run);
  if (r.step > 0) origin += " step " + std::to_string(r.step);
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.3f s", r.elapsed);
  // Keeps the first 23 characters of iso_utc's text and appends "Z".
  std::string line = std::to_string(r.id) + "  " + iso_utc(r.time_us).substr(0, 23) + "Z  " +
                     r.code + "  status " + std::to_string(r.status) + "  " + elapsed + "  " +
                     origin;
  if (!r.test.empty()) line += "  test " + r.test;
  if (!r.reads.empty()) line += "  reads" + slot_list(r.reads);
  if (!r.writes.empty()) line += "  writes" + slot_list(r.writes);
  // Only the picture's file name, without its folder.
  if (!r.picture.empty())
    line += "  picture " + std::filesystem::path(r.picture).filename().string();
  return line;
}

const char* journal_usage() {
  return "  journal [FILTERS] [--csv | --json] [--stats] [--file PATH | --home DIR]\n"
         "                        the station's records of the commands it ran, oldest\n"
         "                        first: --since T, --until T (UTC 2024-06-01[T12:00[:00]]\n"
         "                        or an age: 90s, 15m, 2h, 7d), --code C (repeatable),\n"
         "                        --status N, --test NAME, --run ID, --origin executive|\n"
         "                        step|window, --last N (the newest N). --csv: CSV with a\n"
         "                        header; --json: one JSON object per line. --stats: the\n"
         "                        journal's counters (lost records, PostgreSQL). The file\n"
         "                        is the one the running station names, else\n"
         "                        $VORN_LUMSEE_HOME/journal.sqlite.\n";
}

int run_journal_cli(const std::vector<std::string>& args, const AskStation& ask, FILE* out,
                    FILE* err) {
  JournalFilter f;
  enum class Format { Text, Csv, Json } format = Format::Text;
  bool stats = false;
  std::string file, home;
  const int64_t now = now_us();
  // Prints the complaint and returns 64, the exit status for usage errors.
  auto usage = [&](const std::string& why) {
    std::fprintf(err, "qrx journal: %s\n", why.c_str());
    return 64;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value by advancing i; returns false when the option
    // is the last argument.
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--csv") {
      format = Format::Csv;
    } else if (a == "--json") {
      format = Format::Json;
    } else if (a == "--stats") {
      stats = true;
    } else if (a == "--file") {
      if (!value(&file)) return usage("--file needs a path");
    } else if (a == "--home") {
      if (!value(&home)) return usage("--home needs a folder");
    } else if (a == "--since" || a == "--until") {
      if (!value(&v)) return usage(a + " needs a time");
      const auto t = parse_time_arg(v, now);
      if (!t) return usage(a + ": '" + v + "' is no time (2024-06-01T12:00 or 2h)");
      (a == "--since" ? f.since_us : f.until_us) = *t;
    } else if (a == "--code") {
      if (!value(&v)) return usage("--code needs a code");
      f.codes.push_back(v);
    } else if (a == "--status" || a == "--run" || a == "--last") {
      if (!value(&v)) return usage(a + " needs a number");
      char* end = nullptr;
      // The whole text must be a decimal number, so "" and "12x" fail. --status accepts -1 (ended
      // without write-back) and above; --run and --last accept 1 and above.
      const long long n = std::strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end || n < (a == "--status" ? -1 : 1))
        return usage(a + ": '" + v + "' is no number");
      if (a == "--status") f.status = int(n);
      if (a == "--run") f.run = n;
      if (a == "--last") f.last = size_t(n);
    } else if (a == "--test") {
      if (!value(&v)) return usage("--test needs a name");
      f.test = v;
    } else if (a == "--origin") {
      if (!value(&v) || (v != "executive" && v != "step" && v != "window"))
        return usage("--origin needs executive, step or window");
      f.origin = v;
    } else {
      return usage("unknown option '" + a + "'");
    }
  }

  // The station's counters, when one answers; they name its file too. The
  // records of the commands it answered are handed over but may still wait
  // for their commit (a fifth of a second): wait for them.
  std::optional<std::string> station;
  // The station is asked only when neither --file nor --home names the file. The question repeats
  // every 20 ms for up to 5 s while the answer has a "waiting N" line with N other than 0. It
  // stops once no station answers, waiting is 0, the answer has no waiting line, or time runs out.
  if (file.empty() && home.empty() && ask) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((station = ask("journal")) && station->find("\nwaiting 0\n") == std::string::npos &&
           station->find("\nwaiting ") != std::string::npos &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool off = false;
  // A station that answers "journal off..." keeps no journal: its answer is dropped, and only the
  // final complaint text changes.
  if (station && station->rfind("journal off", 0) == 0) {
    station.reset();
    off = true;
  }
  // The first source that yields a path wins: --file, --home, the station's "file" line (the last
  // such line), then $VORN_LUMSEE_HOME when set and not empty.
  if (file.empty() && !home.empty()) file = home + "/" + kJournalFileName;
  if (file.empty() && station) {
    std::istringstream in(*station);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("file ", 0) == 0) file = line.substr(5);
  }
  if (file.empty())
    if (const char* h = std::getenv("VORN_LUMSEE_HOME"); h && *h)
      file = std::string(h) + "/" + kJournalFileName;
  if (file.empty()) {
    std::fprintf(err, "qrx journal: %s\n",
                 off ? "the station on the block keeps no journal (--journal off)"
                     : "no station answers on the block and neither --file, --home nor "
                       "$VORN_LUMSEE_HOME names a journal");
    return 1;
  }

  std::unique_ptr<JournalStore> store;
  try {
    store = JournalStore::open(file, JournalStore::Mode::Read);
  } catch (const std::exception& e) {
    std::fprintf(err, "qrx journal: %s\n", e.what());
    return 1;
  }

  try {
    // --stats prints the file's own counts, then every line of the station's answer except its
    // "file" line, which was already printed.
    if (stats) {
      std::fprintf(out, "file %s\n", file.c_str());
      std::fprintf(out, "in_file %lld\n", static_cast<long long>(store->count()));
      std::fprintf(out, "journal_id %s\n", store->journal_id().c_str());
      if (station) {
        std::istringstream in(*station);
        std::string line;
        while (std::getline(in, line))
          if (line.rfind("file ", 0) != 0) std::fprintf(out, "%s\n", line.c_str());
      } else {
        std::fprintf(out, "station not running (the counters of lost records are its)\n");
      }
      return 0;
    }
    // Only the CSV form gets a header line; every form receives the same records, chosen by the
    // filter in for_each.
    if (format == Format::Csv) std::fprintf(out, "%s\n", csv_header().c_str());
    store->for_each(f, [&](const JournalRecord& r) {
      const std::string line = format == Format::Json  ? record_json(r)
                               : format == Format::Csv ? record_csv(r)
                                                       : record_line(r);
      // fwrite by size writes each line whole, whatever bytes it holds, followed by a newline.
      std::fwrite(line.data(), 1, line.size(), out);
      std::fputc('\n', out);
    });
  } catch (const std::exception& e) {
    // A read failure during --stats or the listing ends with status 1, while lines already printed
    // stay on `out`.
    std::fprintf(err, "qrx journal: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace vorn
