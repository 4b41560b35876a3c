// vorn_report: the station's journal as one self-contained HTML page with
// plots (journal/report.h), for a time range.
//
//   vorn_report [--home DIR | --journal FILE] [--since T] [--until T]
//               [--limits FILE ...] [-o OUT.html]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "journal/report.h"
#include "journal/store.h"
#include "journal/text.h"

namespace {

const char* const kUsage =
    "usage: vorn_report [--home DIR | --journal FILE] [--since T] [--until T]\n"
    "                   [--limits FILE]... [--title TEXT] [-o OUT.html]\n"
    "  --home DIR      the station's home folder: its journal.sqlite, and its\n"
    "                  SFR_standard.INF and Colour_limits.INF as limits (default\n"
    "                  $VORN_LUMSEE_HOME, else the current folder)\n"
    "  --journal FILE  another journal file\n"
    "  --since T, --until T  UTC 2024-06-01[T12:00[:00]] or an age (90s, 15m, 2h, 7d)\n"
    "  --limits FILE   a standard INF file with limits (repeatable; replaces the\n"
    "                  home folder's)\n"
    "  -o OUT.html     the page (default journal-report.html)\n"
    "exit status: 0 written, 1 the journal cannot be read or the page not written,\n"
    "64 bad options\n";

// Prints the reason and the whole usage text on stderr, and returns 64, the bad-options status.
int usage(const std::string& why) {
  std::fprintf(stderr, "vorn_report: %s\n%s", why.c_str(), kUsage);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn;
  std::string home, journal, out = "journal-report.html";
  std::vector<std::string> limits;
  ReportOptions o;
  // Read once, so every age given to --since or --until counts back from the same moment.
  const int64_t now = now_us();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Stores the next argument in *v and consumes it; gives false when the line ends.
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--home") {
      if (!value(&home)) return usage("--home needs a folder");
    } else if (a == "--journal") {
      if (!value(&journal)) return usage("--journal needs a file");
    } else if (a == "--limits") {
      if (!value(&v)) return usage("--limits needs a file");
      limits.push_back(v);
    } else if (a == "--title") {
      if (!value(&o.title)) return usage("--title needs a text");
    } else if (a == "-o") {
      if (!value(&out)) return usage("-o needs a file");
    } else if (a == "--since" || a == "--until") {
      if (!value(&v)) return usage(a + " needs a time");
      // Accepts an absolute UTC time or an age counted back from now. A repeated --since or
      // --until replaces the earlier one.
      const auto t = parse_time_arg(v, now);
      if (!t) return usage(a + ": '" + v + "' is no time");
      (a == "--since" ? o.since_us : o.until_us) = *t;
    } else {
      return usage("unknown option '" + a + "'");
    }
  }
  // The home folder is --home, else a non-empty VORN_LUMSEE_HOME, else the current folder.
  if (home.empty())
    if (const char* h = std::getenv("VORN_LUMSEE_HOME"); h && *h) home = h;
  if (home.empty()) home = ".";
  // --journal replaces only the journal file. Any --limits replaces both of the home folder's INF
  // files rather than adding to them.
  o.journal = journal.empty() ? home + "/" + kJournalFileName : journal;
  o.limit_files = limits.empty() ? std::vector<std::string>{home + "/SFR_standard.INF",
                                                            home + "/Colour_limits.INF"}
                                 : limits;
  // The time printed at the end covers writing the page, not reading the options.
  const auto start = std::chrono::steady_clock::now();
  // Opened before the journal is read, so an unwritable page fails before any work; any earlier
  // page at that path is truncated.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::fprintf(stderr, "vorn_report: cannot write %s\n", out.c_str());
    return 1;
  }
  ReportSummary s;
  try {
    s = write_report(o, file);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorn_report: %s\n", e.what());
    return 1;
  }
  // Closing flushes the stream, so write errors that appear only at the flush are caught by the
  // check that follows.
  file.close();
  if (!file) {
    std::fprintf(stderr, "vorn_report: cannot write %s\n", out.c_str());
    return 1;
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu records, %zu units, %zu MTF, %zu dE2000, %zu SNR points (%.2f s)\n",
              out.c_str(), s.records, s.units, s.mtf_points, s.delta_e_points, s.snr_points, secs);
  return 0;
}
