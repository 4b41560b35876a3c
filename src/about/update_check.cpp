/*
 * Carries out the About box's network, file and trust steps, and AboutModel's background jobs.
 * perform drives one libcurl transfer into a Sink, which is either a string or a temporary file,
 * with scheme, size, time and cancel limits. The installer is accepted only when an Ed25519
 * signature over update_signed_text (name, version and SHA-256 of the file) verifies.
 * from_environment and prepare_download_dir choose where installers may be written.
 * run_in_background runs one job at a time on worker_. The job returns a closure that is queued
 * back to context_'s thread, which is where the model's fields are changed and on_changed is
 * called. busy_ guards against overlapping jobs, and cancel_ is polled by curl and set by the
 * destructor.
 */
#include "about/update_check.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "base/number_text.h"
#include "base/operator.h"

namespace vorn {

namespace {

// Exactly one of text and file is set by its user. max comes from the limits, and got counts the
// bytes accepted so far.
struct Sink {
  std::string* text = nullptr;
  FILE* file = nullptr;
  size_t max = 0, got = 0;
  bool too_big = false;
};

// Returning fewer than len bytes makes curl abort with a write error. The bound is checked before
// anything is stored, so with max 1048576 and got 1048000, a 1000-byte chunk is refused whole and
// too_big is set. A short fwrite aborts the transfer the same way.
size_t write_cb(char* p, size_t size, size_t n, void* user) {
  Sink* k = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (k->got + len > k->max) {
    k->too_big = true;
    return 0;
  }
  k->got += len;
  if (k->text) {
    k->text->append(p, len);
    return len;
  }
  return std::fwrite(p, 1, len, k->file);
}

// A nonzero return aborts the transfer. A null cancel pointer never aborts.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

// When s is shorter than the prefix, substr yields the whole of s and the comparison fails.
bool starts_with_ci(const std::string& s, const char* prefix) {
  return upper(s.substr(0, std::strlen(prefix))) == upper(prefix);
}

void perform(const std::string& url, Sink& sink, const HttpLimits& l, bool allow_http,
             const std::atomic<bool>* cancel) {
  // The first address is checked here. The protocol options below apply the same rule to every
  // redirect.
  if (!starts_with_ci(url, "https://") && !(allow_http && starts_with_ci(url, "http://")))
    throw std::runtime_error(url + ": only https:// addresses are used for updates" +
                             std::string(allow_http ? "" : " (VORN_LUMSEE_UPDATE_ALLOW_HTTP=1 "
                                                           "allows http://)"));
  // call_once keeps the process-wide libcurl init to a single call, even when jobs start on
  // different worker threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, void (*)(CURL*)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) throw std::runtime_error("HTTP client unavailable");
  char err[CURL_ERROR_SIZE] = "";
  sink.max = l.max_bytes;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  // Without this, libcurl may use signals for its time-outs, which does not suit a worker thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, l.connect_timeout_s);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, l.total_timeout_s);
  // HTTP status 400 and above becomes a failure instead of a stored error page.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, allow_http ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, allow_http ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // This rejects a transfer early when the server announces its size. write_cb enforces the bound
  // when no size is announced.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(l.max_bytes));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "vorn_lumsee");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(h);
  // When write_cb refuses a chunk, curl reports a write error, so too_big is tested first to
  // report the size bound instead.
  if (sink.too_big || rc == CURLE_FILESIZE_EXCEEDED)
    throw std::runtime_error(url + ": larger than " + std::to_string(l.max_bytes) + " bytes");
  // curl's detailed error buffer is preferred and its generic text is the fallback.
  if (rc != CURLE_OK) throw std::runtime_error(url + ": " + (err[0] ? err : curl_easy_strerror(rc)));
}


// Separator of the locale's date format ("%m/%d/%y" -> "/"), "/" by default.
char date_separator() {
  // nl_langinfo gives a format such as "%m/%d/%y". After each "%x" conversion, the next character
  // is taken when it is neither a letter, a digit nor '%'. Here i=0 finds '%', f[2] is '/', and
  // '/' is returned. The f[i + 1] test keeps f[i + 2] inside the string.
  const char* f = nl_langinfo(D_FMT);
  for (size_t i = 0; f && f[i]; ++i)
    if (f[i] == '%' && f[i + 1]) {
      const char c = f[i + 2];
      if (c && c != '%' && !std::isalnum(static_cast<unsigned char>(c))) return c;
      ++i;
    }
  return '/';
}

// This is a case-insensitive starts-with test, because rfind with position 0 only matches at the
// start.
bool is_web_address(const std::string& s) {
  const std::string u = upper(s);
  return u.rfind("HTTP://", 0) == 0 || u.rfind("HTTPS://", 0) == 0;
}

// A name that stays a file of the download folder.
bool plain_file_name(const std::string& n) {
  // With a leading dot excluded, ".", "..", hidden files and names starting with ".." all fail.
  // Slashes and control characters also fail, so dir + "/" + name stays directly inside dir.
  if (n.empty() || n.size() > 255 || n == "." || n == ".." || n.front() == '.') return false;
  for (const unsigned char c : n)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

std::string url_escape(const std::string& s) {
  // The file name is percent-encoded before it is appended to the update folder's address. The
  // result is freed with curl_free.
  std::unique_ptr<char, void (*)(void*)> e(curl_easy_escape(nullptr, s.data(), int(s.size())), curl_free);
  if (!e) throw std::runtime_error("cannot escape " + s);
  return e.get();
}

}  // namespace

std::string http_get(const std::string& url, const HttpLimits& limits, bool allow_http,
                     const std::atomic<bool>* cancel) {
  // The whole body is held in memory, bounded by limits.max_bytes.
  std::string body;
  Sink sink;
  sink.text = &body;
  perform(url, sink, limits, allow_http, cancel);
  return body;
}

void http_download(const std::string& url, const std::string& path, const HttpLimits& limits,
                   bool allow_http, const std::atomic<bool>* cancel) {
  // mkstemp replaces the X's and creates the file exclusively. Being beside path, it is on the
  // same file system, so the final rename swaps in the complete file at once.
  std::string tmpl = path + ".part-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("cannot create " + tmpl);
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw std::runtime_error("cannot write " + tmpl);
  }
  Sink sink;
  sink.file = f;
  try {
    perform(url, sink, limits, allow_http, cancel);
    // Flushing and syncing before the rename makes sure the final name only ever refers to fully
    // written data.
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) throw std::runtime_error("cannot write " + path);
  } catch (...) {
    std::fclose(f);
    ::unlink(tmpl.c_str());
    throw;
  }
  // A failed close also discards the file, because buffered data may have been lost.
  const bool closed = std::fclose(f) == 0;
  if (!closed || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

// Each of file_name, version and website must be a JSON string, or the result is nullopt. A
// missing or non-string signature leaves it empty, and other members are ignored.
std::optional<OnlineIndex> parse_index(std::string_view json) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json.data(), qsizetype(json.size())));
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  OnlineIndex idx;
  const std::pair<const char*, std::string*> members[] = {
      {"file_name", &idx.file_name}, {"version", &idx.version}, {"website", &idx.website}};
  for (const auto& [name, out] : members) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) return std::nullopt;
    *out = v.toString().toStdString();
  }
  const QJsonValue sig = o.value(QLatin1String("signature"));
  if (sig.isString()) idx.signature = sig.toString().toStdString();
  return idx;
}

std::string file_sha256(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // An unreadable file yields an empty hash, which then becomes part of the signed text.
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (!h.addData(&f)) return {};
  return h.result().toHex().toStdString();
}

std::string update_signed_text(const std::string& file_name, const std::string& version,
                               const std::string& sha256_hex) {
  // The signer must produce these exact bytes. Any change to the layout makes existing signatures
  // fail.
  return "VORN_LUMSEE update\nfile_name: " + file_name + "\nversion: " + version +
         "\nsha256: " + sha256_hex + "\n";
}

bool verify_update_signature(const std::string& public_key_path, const std::string& text,
                             const std::string& signature_b64, std::string* why) {
  auto no = [&](std::string w) {
    if (why) *why = std::move(w);
    return false;
  };
  // Checks run from cheapest to last: a key is set, the key file is a regular file that is neither
  // group- nor world-writable (mask 022) and is owned by root or this user, it holds an Ed25519
  // PEM key, a signature is present, it decodes to 64 bytes, and then the signature is verified.
  if (public_key_path.empty())
    return no("no signing key is set (VORN_LUMSEE_UPDATE_KEY names the public key's PEM file)");
  struct stat st {};
  if (::stat(public_key_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return no("the signing key " + public_key_path + " cannot be read");
  if ((st.st_mode & 022) || (st.st_uid != 0 && st.st_uid != ::geteuid()))
    return no("the signing key " + public_key_path +
              " may be changed by other users (it must belong to root or this user and be "
              "writable by nobody else)");
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(public_key_path.c_str(), "r"), std::fclose);
  if (!f) return no("the signing key " + public_key_path + " cannot be read");
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      PEM_read_PUBKEY(f.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
    return no("the signing key " + public_key_path + " is not an Ed25519 public key (PEM)");
  if (signature_b64.empty()) return no("index.json carries no signature for it");
  // With AbortOnBase64DecodingErrors, bad input decodes to an empty array, which the size test
  // then rejects.
  const QByteArray sig = QByteArray::fromBase64(QByteArray::fromStdString(signature_b64),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (sig.size() != 64) return no("its signature in index.json is malformed");
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 signs the message whole, so no digest is named and the one-shot EVP_DigestVerify is
  // used.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return no("the signature cannot be checked");
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                                  size_t(sig.size()),
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // This clears OpenSSL's error queue so that a failed verify leaves nothing behind for later
  // OpenSSL calls on this thread.
  ERR_clear_error();
  if (ok != 1) return no("its signature does not match the signing key");
  return true;
}

std::string version_or_unknown(std::string_view version) {
  return version.empty() ? "?.?.?.?" : std::string(version);
}

std::string program_base_name(std::string_view program_path) {
  // When there is no '/', npos + 1 wraps to 0 and the whole path is kept. "/opt/x/Tool.EXE" gives
  // "Tool", and a bare ".exe" is kept unchanged because its size is not above 4.
  std::string name(program_path.substr(program_path.find_last_of('/') + 1));
  if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".EXE") name.resize(name.size() - 4);
  return name;
}

std::string file_date_text(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  struct tm t;
  localtime_r(&st.st_mtime, &t);
  const char sep = date_separator();
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets. The output is the zero-padded
  // year, month and day joined by the locale's separator.
  std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", t.tm_year + 1900, sep, t.tm_mon + 1, sep, t.tm_mday);
  return buf;
}

AboutSettings AboutSettings::from_environment(std::string program_path, std::string version,
                                              std::string station_home) {
  AboutSettings s;
  s.program_path = std::move(program_path);
  s.version = std::move(version);
  // An unset variable and an empty one are treated the same.
  auto env = [](const char* n) {
    const char* v = std::getenv(n);
    return std::string(v ? v : "");
  };
  s.update_base = env("VORN_LUMSEE_UPDATE_FOLDER");
  s.help_page = env("VORN_LUMSEE_HELP_PAGE");
  // Only the exact value "1" allows http.
  s.allow_http = env("VORN_LUMSEE_UPDATE_ALLOW_HTTP") == "1";
  s.public_key = env("VORN_LUMSEE_UPDATE_KEY");
  s.download_dir = env("VORN_LUMSEE_UPDATE_DOWNLOADS");
  if (s.download_dir.empty()) {
    const std::string cache = env("XDG_CACHE_HOME");
    const std::string home = env("HOME");
    // XDG_CACHE_HOME is used only when it is an absolute path; otherwise the folder falls back to
    // HOME/.cache.
    if (!cache.empty() && cache.front() == '/')
      s.download_dir = cache + "/vorn-lumsee/updates";
    else if (!home.empty())
      s.download_dir = home + "/.cache/vorn-lumsee/updates";
  }
  if (!station_home.empty()) s.forbidden_dirs.push_back(std::move(station_home));
  const std::string pp = env("PYTHONPATH");
  // Splits on ':' and skips empty pieces. For "a::b": "a" is pushed at 0, the empty piece at 2 is
  // skipped, "b" is pushed at 3, and at becomes 5, which ends the loop. An empty PYTHONPATH runs
  // once and pushes nothing.
  for (size_t at = 0; at <= pp.size();) {
    const size_t colon = std::min(pp.find(':', at), pp.size());
    if (colon > at) s.forbidden_dirs.push_back(pp.substr(at, colon - at));
    at = colon + 1;
  }
  return s;
}

std::string prepare_download_dir(const AboutSettings& s, std::string* why) {
  namespace fs = std::filesystem;
  auto no = [&](std::string w) {
    if (why) *why = std::move(w);
    return std::string();
  };
  // A relative folder is refused, so the result never depends on the current directory.
  if (s.download_dir.empty() || s.download_dir.front() != '/')
    return no("no download folder (VORN_LUMSEE_UPDATE_DOWNLOADS, or a home folder)");
  std::error_code ec;
  fs::path dir(s.download_dir);
  if (!fs::exists(dir, ec)) {
    // Parents are made with default modes; the last level is made with mode 0700. EEXIST is
    // accepted in case the folder appeared in between.
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return no("cannot make the download folder " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat does not follow a link, so a symbolic link in place of the folder fails the S_ISDIR
  // test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022))
    return no("the download folder " + dir.string() +
              " must be a folder of this user that no other user can write");
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return no("the download folder " + dir.string() + ": " + ec.message());
  for (const std::string& f : s.forbidden_dirs) {
    const fs::path bad = fs::weakly_canonical(f, ec);
    if (ec || bad.empty()) continue;
    auto r = real.begin();
    auto b = bad.begin();
    // This is a component-wise prefix test: a forbidden "/home/u/st" catches "/home/u/st/x" but
    // not "/home/u/station". An entry that cannot be resolved is skipped.
    for (; b != bad.end() && r != real.end() && *r == *b; ++r, ++b) {
    }
    if (b == bad.end())
      return no("the download folder " + real.string() + " lies in " + bad.string() +
                ", where the station reads scripts and modules");
  }
  return real.string();
}

// ---- AboutModel ---------------------------------------------------------------------

AboutModel::AboutModel(AboutSettings s)
    : s_(std::move(s)),
      base_name_(program_base_name(s_.program_path)),
      version_(version_or_unknown(s_.version)),
      context_(std::make_unique<QObject>()),
      busy_(std::make_shared<std::atomic<bool>>(false)),
      cancel_(std::make_shared<std::atomic<bool>>(false)) {
  // With a trimmed base B and program base name Tool, the update folder becomes "B/Tool/", with
  // one '/' added when B lacks it. An empty base leaves update_folder_ empty, which
  // get_onlin_info2 reports as no update folder.
  std::string base = trim(s_.update_base);
  if (!base.empty()) {
    if (base.back() != '/') base += '/';
    update_folder_ = base + base_name_ + "/";
  }
}

AboutModel::~AboutModel() {
  *cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

bool AboutModel::busy() const { return *busy_; }

void AboutModel::run_in_background(std::function<std::function<void()>()> work) {
  // The next job is only started when busy() is false, so this join only collects a thread whose
  // work has already ended.
  if (worker_.joinable()) worker_.join();  // finished: busy_ was false
  *busy_ = true;
  *cancel_ = false;
  QObject* context = context_.get();
  // busy is shared with the thread and is cleared only after finish has run on the owner's thread,
  // so busy() stays true until the results are applied.
  std::shared_ptr<std::atomic<bool>> busy = busy_;
  worker_ = std::thread([work = std::move(work), context, busy] {
    // work runs on the worker thread. Model fields are changed only in the closure it returns,
    // which runs on context's thread.
    std::function<void()> finish = work();
    // Back on the thread that owns `context` (the window's); dropped when
    // the model is gone by then.
    QMetaObject::invokeMethod(
        context,
        [finish = std::move(finish), busy] {
          finish();
          *busy = false;
        },
        Qt::QueuedConnection);
  });
}

std::string AboutModel::caption() const { return "About " + base_name_; }

std::string AboutModel::update_date() const {
  return "Ver: " + version_ + ", Released on " + file_date_text(s_.program_path);
}

void AboutModel::get_onlin_info2() {
  if (busy()) return;
  const std::string url = update_folder_.empty() ? "" : update_folder_ + "index.json";
  const HttpLimits limits = s_.index_limits;
  const bool allow_http = s_.allow_http;
  const std::atomic<bool>* cancel = cancel_.get();
  // url, limits, allow_http and cancel are copies, so the worker reads nothing from the model
  // itself. this is used only in the returned closure.
  run_in_background([this, url, limits, allow_http, cancel]() -> std::function<void()> {
    std::optional<OnlineIndex> idx;
    std::string why;
    try {
      if (url.empty()) throw std::runtime_error("no update folder is set (VORN_LUMSEE_UPDATE_FOLDER)");
      idx = parse_index(http_get(url, limits, allow_http, cancel));
      if (!idx) throw std::runtime_error("index.json lacks file_name, version or website");
    } catch (const std::exception& e) {
      why = e.what();
    }
    return [this, idx, why] {
      online_ok = idx.has_value();
      if (idx) {
        online = *idx;
        web_hint = online.website;
        online_text = "Version:  " + online.version + "\n" + "available online";
        download_hint = online_text + "\n" + "Click to Download";
        // The caption changes only when the versions differ. With equal versions it keeps its
        // previous text, but online_ok still enables the button.
        if (version_ != online.version) download_caption = "Different " + online_text;
      } else {
        online_text = "Web site upgrade not available.";
        download_caption = online_text;
        download_hint = why;
      }
      if (on_changed) on_changed();
    };
  });
}

std::string AboutModel::web_page() const {
  if (is_web_address(online.website)) return online.website;
  return s_.help_page;
}

bool AboutModel::check_for_update(Operator& op, const std::function<bool(const std::string&)>& open) {
  if (busy()) return false;
  const std::string question = "File: " + online.file_name + "\n" + "Version: " + online.version + "\n" +
                               "download online?";
  // The question defaults to No. An empty or blank file name returns false without any message.
  if (op.ask(question, BoxAnswer::No) != BoxAnswer::Yes) return false;
  const std::string name = trim(online.file_name);
  if (name.empty()) return false;
  const std::string failed = "Error while downloading " + online.file_name;
  if (!plain_file_name(name)) {
    op.message_box(BoxKind::Error, failed + "\n(not a plain file name)");
    return false;
  }
  std::string why;
  const std::string dir = prepare_download_dir(s_, &why);
  if (dir.empty()) {
    op.message_box(BoxKind::Error, failed + "\n(" + why + ")");
    return false;
  }
  // last_ is cleared before the job starts, so a failed download leaves an empty path and started
  // false.
  last_ = Download{};
  const std::string path = dir + "/" + name;
  const std::string url = update_folder_ + url_escape(name);
  // The index and settings are copied for the worker. op is held by reference, so it must outlive
  // the job until the closure has run.
  const OnlineIndex idx = online;
  const AboutSettings s = s_;
  const std::atomic<bool>* cancel = cancel_.get();
  run_in_background([this, &op, open, path, url, idx, s, failed, cancel]() -> std::function<void()> {
    std::string error, refused;
    try {
      http_download(url, path, s.download_limits, s.allow_http, cancel);
      // The signed text uses the trimmed name, the same one that was saved, and the hash of the
      // bytes actually downloaded.
      const std::string text = update_signed_text(trim(idx.file_name), idx.version, file_sha256(path));
      if (!verify_update_signature(s.public_key, text, idx.signature, &refused) && refused.empty())
        refused = "its signature does not hold";
    } catch (const std::exception& e) {
      error = e.what();
    }
    return [this, &op, open, path, failed, error, refused] {
      if (!error.empty()) {
        op.message_box(BoxKind::Error, failed + "\n(" + error + ")");
        return;
      }
      // The path is recorded even when the start is refused, because the file stays in the
      // download folder.
      last_.path = path;
      if (refused.empty()) {
        last_.started = open(path);
        if (!last_.started) op.message_box(BoxKind::Warning, "The update " + path + " could not be started.");
        return;
      }
      op.message_box(BoxKind::Information, "The update was saved as " + path + " and not started: " + refused + ".");
    };
  });
  return true;
}

}  // namespace vorn
