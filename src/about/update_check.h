#pragma once
// What the About box knows and does, free of widgets: the program's name,
// version and release date, the online check of "index.json" in the update
// folder, and the download of a newer installer.
//
// Outside input is kept in its place:
//   - the network work (the check and the download) runs on a worker
//     thread, never on the thread of the dispatcher and the window;
//   - the update folder is a setting ($VORN_LUMSEE_UPDATE_FOLDER, no address
//     is built in) and must be https:// unless $VORN_LUMSEE_UPDATE_ALLOW_HTTP
//     is 1 (redirects likewise);
//   - installers go into a download folder of their own
//     ($VORN_LUMSEE_UPDATE_DOWNLOADS, else ~/.cache/vorn-lumsee/updates),
//     never into the station's home folder nor a folder of $PYTHONPATH,
//     where scripts and modules are read;
//   - a downloaded installer is started only when index.json carries an
//     Ed25519 signature ("signature", base64) of update_signed_text() made
//     with the key whose public half the setting $VORN_LUMSEE_UPDATE_KEY
//     names (a PEM file); no key, no start.
// HTTP goes through libcurl with connect and total time-outs, HTTP errors as
// failures, TLS certificates verified and a size bound.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QObject;

namespace vorn {

class Operator;

struct HttpLimits {
  long connect_timeout_s = 5;
  long total_timeout_s = 20;
  size_t max_bytes = size_t(1) << 20;
};

// Body of an HTTP(S) GET. Throws std::runtime_error with curl's message on
// any failure (no connection, time-out, HTTP status >= 400, certificate,
// more than max_bytes, a scheme other than https - or http when allowed -
// also after a redirect, `cancel` set).
std::string http_get(const std::string& url, const HttpLimits& limits, bool allow_http = false,
                     const std::atomic<bool>* cancel = nullptr);
// The same into `path` (through a temporary file beside it, renamed at the
// end; nothing is left behind on failure).
void http_download(const std::string& url, const std::string& path, const HttpLimits& limits,
                   bool allow_http = false, const std::atomic<bool>* cancel = nullptr);

// The members of index.json.
struct OnlineIndex {
  std::string file_name, version, website;
  std::string signature;  // optional: base64 of an Ed25519 signature
};
// An object with the string members "file_name", "version" and "website"
// (and optionally "signature"); nullopt otherwise.
std::optional<OnlineIndex> parse_index(std::string_view json);

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
std::string file_sha256(const std::string& path);

// The text an update's signature covers: its name, version and content.
//   "VORN_LUMSEE update\nfile_name: <name>\nversion: <version>\nsha256: <hex>\n"
std::string update_signed_text(const std::string& file_name, const std::string& version,
                               const std::string& sha256_hex);
// Whether `signature_b64` is a valid Ed25519 signature of `text` by the
// public key in the PEM file `public_key_path`. False with *why otherwise
// (no key set, the key file unreadable, writable by other users or not an
// Ed25519 key, no or a malformed signature, a wrong one).
bool verify_update_signature(const std::string& public_key_path, const std::string& text,
                             const std::string& signature_b64, std::string* why);

// "?.?.?.?" for an empty version.
std::string version_or_unknown(std::string_view version);
// The base name of a program file: its name without a ".exe" ending.
std::string program_base_name(std::string_view program_path);
// "yyyy/mm/dd" of the file's last change, "/" being the date separator of
// the C library locale's date format; empty when the file is missing.
std::string file_date_text(const std::string& path);

struct AboutSettings {
  std::string program_path;   // the program file
  std::string version;        // as built; empty when none was set
  std::string update_base;    // the maker's update folder, empty: none
  std::string help_page;      // page opened when no web page is known
  bool allow_http = false;    // plain http for the update folder
  std::string public_key;     // PEM file of the signing key's public half
  std::string download_dir;   // where installers go
  // Folders a download must never lie in (the station's home folder, the
  // interpreter's module path).
  std::vector<std::string> forbidden_dirs;
  HttpLimits index_limits;
  HttpLimits download_limits{5, 600, size_t(2) << 30};

  // Program path and version given; everything else from the environment
  // ($VORN_LUMSEE_UPDATE_FOLDER, _HELP_PAGE, _UPDATE_ALLOW_HTTP,
  // _UPDATE_KEY, _UPDATE_DOWNLOADS; $PYTHONPATH); `station_home` is
  // forbidden as a download folder.
  static AboutSettings from_environment(std::string program_path, std::string version,
                                        std::string station_home);
};

// The download folder made ready (mode 0700 when made here): a real folder
// of this user that no other user can write, outside every forbidden
// folder. Its path with symbolic links resolved; empty with *why when it
// does not qualify.
std::string prepare_download_dir(const AboutSettings& s, std::string* why);

// TAboutBox's content and actions.
class AboutModel {
 public:
  explicit AboutModel(AboutSettings s);
  // Cancels a check or download that still runs and waits for its thread.
  ~AboutModel();
  AboutModel(const AboutModel&) = delete;
  AboutModel& operator=(const AboutModel&) = delete;

  const std::string& base_name() const { return base_name_; }
  const std::string& program_path() const { return s_.program_path; }
  const std::string& update_folder() const { return update_folder_; }
  const std::string& program_version() const { return version_; }
  std::string caption() const;      // "About <base name>"
  std::string update_date() const;  // "Ver: <version>, Released on <date>"

  // get_onlin_info2: starts fetching index.json on the worker thread and
  // returns at once; when it ends, the online state and the texts below are
  // set on this thread (from its event loop) and `on_changed` is called.
  // Any failure: "Web site upgrade not available." as online text and
  // download caption. Nothing when a check or download runs already.
  void get_onlin_info2();

  std::string download_caption = "Check for Update";
  std::string download_hint;
  std::string web_hint;
  std::string online_text;
  OnlineIndex online;
  // The last online check succeeded: there is a file to download (the
  // download button is enabled only then).
  bool online_ok = false;
  std::function<void()> on_changed;

  // The page "More Online information " opens: the online web page when one
  // is known and is an http(s) address, else the help page setting; empty
  // when there is neither.
  std::string web_page() const;

  // "Check for Update": asks "File: ...\nVersion: ...\ndownload online?";
  // on Yes with a plain file name starts the download into the download
  // folder on the worker thread and returns. When it ends (on this thread):
  // the installer is started through `open` when its signature holds, else
  // the operator is told where it was saved and why it was not started, or
  // why the download failed ("Error while downloading " + name). False when
  // nothing was started.
  bool check_for_update(Operator& op, const std::function<bool(const std::string& path)>& open);

  // A check or a download is running.
  bool busy() const;
  // The last download's outcome: the saved file ("" when none) and whether
  // it was started.
  struct Download {
    std::string path;
    bool started = false;
  };
  const Download& last_download() const { return last_; }

 private:
  void run_in_background(std::function<std::function<void()>()> work);

  AboutSettings s_;
  std::string base_name_, update_folder_, version_;
  std::unique_ptr<QObject> context_;  // finished work comes back through it
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> busy_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  Download last_;
};

}  // namespace vorn
