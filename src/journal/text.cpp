#include "journal/text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace vorn {

FileIdentity file_identity(const std::string& path) {
  struct stat sb {};
  FileIdentity id;
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return id;
  id.dev = sb.st_dev;
  id.ino = sb.st_ino;
  id.size = sb.st_size;
  id.mtime_ns = int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  return id;
}

const char* origin_name(JournalOrigin o) {
  switch (o) {
    case JournalOrigin::Step:
      return "step";
    case JournalOrigin::Window:
      return "window";
    case JournalOrigin::Executive:
      break;
  }
  return "executive";
}

void append_utf8(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c != 0) {
      out += char(c);
    }
  }
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_utf8(out, s);
  return out;
}

std::string utf8_to_latin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (len == 2 && i + 1 < s.size()) {
      const unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      out += cp <= 0xFF ? char(cp) : '?';
    } else {
      out += '?';
    }
    i += len;
  }
  return out;
}

namespace {

// `s` as the inside of a JSON string literal; `latin1`: 8-bit text taken
// as Latin-1, else UTF-8 kept as it is.
void append_json_text(std::string& out, std::string_view s, bool latin1) {
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          if (c == 0) break;
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else if (c >= 0x80 && latin1) {
          out += char(0xC0 | (c >> 6));
          out += char(0x80 | (c & 0x3F));
        } else {
          out += char(c);
        }
    }
  }
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  append_json_text(out, s, false);
  out += '"';
  return out;
}

void append_slots_json(std::string& out, const SlotTexts& slots) {
  out += '{';
  bool first = true;
  for (const auto& [n, text] : slots) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += std::to_string(n);
    out += "\":\"";
    append_json_text(out, text, true);
    out += '"';
  }
  out += '}';
}

std::string slots_json(const SlotTexts& slots) {
  std::string out;
  append_slots_json(out, slots);
  return out;
}

namespace {

// Reads a JSON string literal at s[i] (the opening quote); UTF-8 out.
bool read_json_string(std::string_view s, size_t& i, std::string* out) {
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  while (i < s.size()) {
    const char c = s[i++];
    if (c == '"') return true;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= s.size()) return false;
    const char e = s[i++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        *out += e;
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'b':
        *out += '\b';
        break;
      case 'f':
        *out += '\f';
        break;
      case 'u': {
        if (i + 4 > s.size()) return false;
        unsigned cp = 0;
        for (int k = 0; k < 4; ++k) {
          const char h = s[i++];
          cp <<= 4;
          if (h >= '0' && h <= '9')
            cp |= unsigned(h - '0');
          else if (h >= 'a' && h <= 'f')
            cp |= unsigned(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F')
            cp |= unsigned(h - 'A' + 10);
          else
            return false;
        }
        // Only what slots_json writes (control characters) and the BMP.
        if (cp < 0x80) {
          *out += char(cp);
        } else if (cp < 0x800) {
          *out += char(0xC0 | (cp >> 6));
          *out += char(0x80 | (cp & 0x3F));
        } else {
          *out += char(0xE0 | (cp >> 12));
          *out += char(0x80 | ((cp >> 6) & 0x3F));
          *out += char(0x80 | (cp & 0x3F));
        }
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

void skip_blanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
}

}  // namespace

std::optional<SlotTexts> parse_slots_json(std::string_view s) {
  SlotTexts out;
  size_t i = 0;
  skip_blanks(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  skip_blanks(s, i);
  if (i < s.size() && s[i] == '}') return out;
  for (;;) {
    skip_blanks(s, i);
    std::string key, value;
    if (!read_json_string(s, i, &key)) return std::nullopt;
    skip_blanks(s, i);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    skip_blanks(s, i);
    if (!read_json_string(s, i, &value)) return std::nullopt;
    int n = 0;
    if (key.empty() || key.size() > 3) return std::nullopt;
    for (char c : key) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    out.emplace_back(n, std::move(value));
    skip_blanks(s, i);
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '}') return out;
    return std::nullopt;
  }
}

std::string iso_utc(int64_t time_us) {
  int64_t secs = time_us / 1000000;
  int64_t frac = time_us % 1000000;
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  // The civil date of the day number (proleptic Gregorian, as gmtime).
  int64_t days = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char buf[28];
  auto put = [&](int at, int64_t v, int width) {
    for (int k = width - 1; k >= 0; --k, v /= 10) buf[at + k] = char('0' + v % 10);
  };
  put(0, year, 4);
  buf[4] = '-';
  put(5, month, 2);
  buf[7] = '-';
  put(8, day, 2);
  buf[10] = 'T';
  put(11, rest / 3600, 2);
  buf[13] = ':';
  put(14, rest / 60 % 60, 2);
  buf[16] = ':';
  put(17, rest % 60, 2);
  buf[19] = '.';
  put(20, frac, 6);
  buf[26] = 'Z';
  return std::string(buf, 27);
}

int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<int64_t> parse_time_arg(std::string_view text, int64_t now) {
  if (text.empty()) return std::nullopt;
  // An age: digits and one unit letter.
  const char unit = text.back();
  if (text.size() >= 2 && (unit == 's' || unit == 'm' || unit == 'h' || unit == 'd')) {
    int64_t v = 0;
    bool digits = true;
    for (char c : text.substr(0, text.size() - 1)) {
      if (c < '0' || c > '9' || v > 100000000) {
        digits = false;
        break;
      }
      v = v * 10 + (c - '0');
    }
    if (digits) {
      const int64_t unit_s = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : 86400;
      return now - v * unit_s * 1000000;
    }
  }
  int Y = 0, M = 0, D = 0, h = 0, m = 0, sec = 0, used = 0;
  if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d%n", &Y, &M, &D, &used) != 3 || used != 10)
    return std::nullopt;
  std::string_view rest = text.substr(10);
  int64_t frac_us = 0;
  if (!rest.empty()) {
    if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    int n = 0;
    const std::string r(rest);
    if (std::sscanf(r.c_str(), "%2d:%2d%n", &h, &m, &n) != 2 || n != 5) return std::nullopt;
    rest.remove_prefix(5);
    if (!rest.empty() && rest[0] == ':') {
      const std::string r2(rest);
      if (std::sscanf(r2.c_str(), ":%2d%n", &sec, &n) != 1 || n != 3) return std::nullopt;
      rest.remove_prefix(3);
      if (!rest.empty() && rest[0] == '.') {
        rest.remove_prefix(1);
        int64_t scale = 100000;
        while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
          frac_us += (rest[0] - '0') * scale;
          scale /= 10;
          rest.remove_prefix(1);
        }
      }
    }
    if (rest == "Z") rest.remove_prefix(1);
    if (!rest.empty()) return std::nullopt;
  }
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  return int64_t(timegm(&tm)) * 1000000 + frac_us;
}

namespace {

std::string hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string sha256_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buf(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n)) == 1;
  }
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
  return hex(md, len);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return hex(md, len);
}

}  // namespace vorn
