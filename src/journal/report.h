#pragma once
// The journal's report: one self-contained HTML file (inline SVG and a few
// lines of script, nothing fetched from the network) over a time range:
//   - runs and failures per command;
//   - the distribution of the elapsed time per command;
//   - MTF50 and MTF30 (e-SFR, command 14_3, cycles per pixel) per edge
//     region over the units;
//   - ΔE2000 (command 12) per patch;
//   - SNR (command 10, luma) per region over the units.
// A measurement's region is the one the same run (or, for the executive's
// commands, the same station) selected last: 6_4 (square s, side e: the
// key "<s>_SFR_<top|down|left|right>" of SFR_standard.INF), 7_1 (patch n),
// 6_3 (colour box n) or 6_2 (grey block n). A unit is one section-list run
// (else one test folder name). Limits come from the standard files: the
// region's key in any section (MTF50), "Delta_E2000" or "Delta_E2000_<n>"
// (ΔE2000, upper), "SNR_Y_min" or "SNR_Y_min_<region>" (SNR, lower); they
// are drawn as dashed red lines. A click on a plot shows the nearest
// point's unit, value and picture file.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vorn {

struct ReportOptions {
  std::string journal;                        // the journal file
  std::optional<int64_t> since_us, until_us;  // since <= time < until
  std::vector<std::string> limit_files;       // standard INF files
  std::string title = "VORN_LUMSEE journal";
};

struct ReportSummary {
  size_t records = 0;     // records in the range
  size_t units = 0;       // units with a measurement
  size_t mtf_points = 0;  // 14_3 records with MTF50 and MTF30
  size_t delta_e_points = 0;
  size_t snr_points = 0;
};

// Reads the journal and writes the HTML page. Throws JournalError when the
// file cannot be read.
ReportSummary write_report(const ReportOptions& o, std::ostream& out);

}  // namespace vorn
