#pragma once
// Texts of the journal: 8-bit station text to UTF-8, the slot maps as JSON
// objects, UTC times as ISO 8601 text, and SHA-256 of files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "journal/record.h"

namespace vorn {

// Each byte taken as Latin-1 (so every byte value survives), NUL dropped:
// the journal's databases hold UTF-8 text without NUL.
std::string latin1_to_utf8(std::string_view s);
void append_utf8(std::string& out, std::string_view s);
// Back again; characters beyond U+00FF become '?'.
std::string utf8_to_latin1(std::string_view s);

// `s` (UTF-8) as a JSON string literal with quotes.
std::string json_string(std::string_view s);

// {"5":"Demo.bmp","6":"0.5"} from 8-bit slot texts (converted to UTF-8).
std::string slots_json(const SlotTexts& slots);
void append_slots_json(std::string& out, const SlotTexts& slots);
// The slot map of a JSON object of that shape (texts stay UTF-8); nullopt
// for anything else.
std::optional<SlotTexts> parse_slots_json(std::string_view json);

// "2024-06-01T12:34:56.789012Z" (UTC, microseconds); sorts as the time does.
std::string iso_utc(int64_t time_us);
// Microseconds since the epoch now.
int64_t now_us();
// A time given by a person: "2024-06-01", "2024-06-01T12:00[:SS[.ffffff]][Z]"
// or with a blank for "T" (UTC), or an age before `now_us`: "90s", "15m",
// "2h", "7d". nullopt when it is none of these.
std::optional<int64_t> parse_time_arg(std::string_view text, int64_t now_us);

// SHA-256 of a file's bytes, lower-case hex; empty when it cannot be read.
std::string sha256_file(const std::string& path);
// SHA-256 of bytes (tests and small texts).
std::string sha256_hex(std::string_view bytes);

}  // namespace vorn
