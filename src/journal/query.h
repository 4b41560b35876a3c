#pragma once
// Reading the journal from the command line (qrx journal): filters, the
// three output forms (a line per record, CSV, JSON Lines) and the counters.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/record.h"
#include "journal/store.h"

namespace vorn {

// A record as one JSON object on one line: id, time, block, host, code,
// origin, run, step (null when none), reads, writes (objects "slot":
// "text"), status, elapsed (seconds), messages (array), test, picture,
// picture_sha256 (null when none). Texts as read from the file (UTF-8).
std::string record_json(const JournalRecord& r);
// The CSV header and one record (reads, writes and messages in one field
// each: the JSON objects, the lines joined by "\n").
std::string csv_header();
std::string record_csv(const JournalRecord& r);
// One line for a person: id, time, code, status, elapsed, origin, test,
// reads, writes, picture.
std::string record_line(const JournalRecord& r);

// Usage of `qrx journal` (for qrx's usage text).
const char* journal_usage();

// The station's answer to a message-port request, or nullopt when no
// station answers.
using AskStation = std::function<std::optional<std::string>(const std::string& request)>;

// qrx journal ARGS: prints the records the filters select (or --stats) on
// `out`, complaints on `err`. The file is --file, else the journal of
// --home DIR, else the one the station on the block names, else the one of
// $VORN_LUMSEE_HOME. Exit status 0, 1 (no journal, unreadable), 64 (usage).
int run_journal_cli(const std::vector<std::string>& args, const AskStation& ask, FILE* out,
                    FILE* err);

}  // namespace vorn
