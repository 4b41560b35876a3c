// The About box: the update check against a real HTTP server on 127.0.0.1,
// off the window's thread; the download into its own folder and its
// Ed25519 signature check with a key made here; and the box's texts.
#include "about/about_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QPushButton>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/operator.h"
#include "support/http_server.h"
#include "support/qt_app.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Answers questions as told and keeps what it was shown.
struct ScriptedOperator : Operator {
  // ask returns this same answer every time. shown and asked keep texts in call order, so tests
  // read the latest message with shown.back().
  BoxAnswer answer = BoxAnswer::Yes;
  std::vector<std::string> shown, asked;
  void message_box(BoxKind, const std::string& text) override { shown.push_back(text); }
  BoxAnswer ask(const std::string& text, BoxAnswer) override {
    asked.push_back(text);
    return answer;
  }
};

// index.json offering setup.bin in `version`, with more members.
std::string index_json(const std::string& version, const std::string& extra = "") {
  // Plain concatenation, with version inserted unescaped. A non-empty extra must begin with a
  // comma to keep the object valid, as in R"(, "signature": "...")" from the download cases.
  return R"({"file_name": "setup.bin", "version": ")" + version + R"(", "website": "https://example.com/vorn")" +
         extra + "}";
}

// An Ed25519 key pair made for the test; the public half as a PEM file.
struct SigningKey {
  EVP_PKEY* key = nullptr;
  // Each instance generates a fresh Ed25519 pair, so a temporary SigningKey() signs with a key the
  // station's PEM file does not hold; the "other key" case relies on this.
  SigningKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
  ~SigningKey() { EVP_PKEY_free(key); }
  void write_public(const fs::path& p) const {
    FILE* f = std::fopen(p.c_str(), "w");
    PEM_write_PUBKEY(f, key);
    std::fclose(f);
    // Owner read/write only; the "loose" case adds others_write afterwards to get the key refused.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  }
  // Base64 of the signature of `text`.
  std::string sign(const std::string& text) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signatures are always 64 bytes; EVP_DigestSign sets len to the bytes written.
    unsigned char sig[64];
    size_t len = sizeof sig;
    // No digest is given because Ed25519 signs the whole message in one EVP_DigestSign call rather
    // than through update steps.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(sig), qsizetype(len)).toBase64().toStdString();
  }
};

// Suite-wide fixture: one temporary root, one local HTTP server and one signing key serve every
// test. Each test gets its own home and downloads folders, while the www tree and the bin folder
// are shared, so SetUp removes the previous index.json.
class AboutCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vorn-about-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl names the created folder afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The vorn_lumsee subfolder is where update_folder() points, the server URL plus
    // "vorn_lumsee/".
    fs::create_directories(root_ / "www" / "vorn_lumsee");
    server_ = new test_support::LocalHttpServer((root_ / "www").string());
    key_ = new SigningKey;
    key_->write_public(root_ / "update-key.pem");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete key_;
    fs::remove_all(root_);
  }
  // n_ grows across the suite, so the first test uses home1 and downloads1, the next home2 and
  // downloads2, and no test sees another's files. downloads is not created here; the model makes
  // it itself.
  void SetUp() override {
    test_support::ensure_app();
    home = root_ / ("home" + std::to_string(++n_));
    downloads = root_ / ("downloads" + std::to_string(n_));
    fs::create_directories(home);
    fs::create_directories(root_ / "bin");
    program = (root_ / "bin" / "vorn_lumsee").string();
    // The program file must exist because the box shows its modification time as the release date.
    std::ofstream(program) << "program";
    fs::remove(www() / "index.json");
  }
  static fs::path www() { return root_ / "www" / "vorn_lumsee"; }
  // The base defaults to the running server; passing "" gives a model with no update location.
  AboutSettings settings(const std::string& version, const std::string& base = server_->url()) {
    AboutSettings s;
    s.program_path = program;
    s.version = version;
    s.update_base = base;
    s.allow_http = true;  // the test's server speaks plain http
    s.public_key = (root_ / "update-key.pem").string();
    s.download_dir = downloads.string();
    // home is forbidden, so a download folder inside it is refused.
    s.forbidden_dirs = {home.string()};
    // Roomy limits for the local server; the hang test narrows the second member to 2 and then
    // expects the check to last at least 1.9 s.
    s.index_limits = {2, 5, 1 << 20};
    s.download_limits = {2, 10, 1 << 20};
    return s;
  }
  // Lets the event loop run until the model's background work has ended.
  static void wait(AboutModel& m) {
    // Up to 1000 rounds of 5 ms sleeps, about 5 s in all. processEvents lets results queued from
    // the background work reach the model.
    for (int i = 0; i < 1000 && m.busy(); ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    ASSERT_FALSE(m.busy());
  }
  static void check(AboutModel& m) {
    // get_onlin_info2 only starts the check and returns at once, so the result is there only after
    // wait.
    m.get_onlin_info2();
    wait(m);
  }
  static void put(const std::string& name, const std::string& text) { std::ofstream(www() / name) << text; }
  // Hex SHA-256 of the text, the form update_signed_text is given for the payload.
  static std::string sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
  }

  fs::path home, downloads;
  std::string program;
  static inline fs::path root_;
  static inline test_support::LocalHttpServer* server_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  // Static inline members keep the suite's shared state alive between SetUpTestSuite, the tests
  // and TearDownTestSuite.
  static inline int n_ = 0;
};

struct CheckCase {
  const char* name;
  std::string index;  // empty: no index.json (404)
  std::string program_version;
  std::string caption;
};

class AboutCheckCases : public AboutCheck, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(AboutCheckCases, CaptionAfterTheCheck) {
  const CheckCase& c = GetParam();
  // With an empty index the file SetUp removed stays absent, so the server answers 404.
  if (!c.index.empty()) put("index.json", c.index);
  AboutModel m(settings(c.program_version));
  check(m);
  EXPECT_EQ(m.download_caption, c.caption);
}

// An equal version gives the plain caption. Any other version, even an empty program version, is
// offered. A missing or non-string website, a non-object, non-JSON text or a missing file all read
// "not available".
const CheckCase kCheckCases[] = {
    {"SameVersion", index_json("1.2.3.4"), "1.2.3.4", "Check for Update"},
    {"NewerVersion", index_json("1.2.3.5"), "1.2.3.4", "Different Version:  1.2.3.5\navailable online"},
    {"NoVersionSet", index_json("1.2.3.4"), "", "Different Version:  1.2.3.4\navailable online"},
    {"MissingWebsite", R"({"file_name": "setup.bin", "version": "1.2.3.5"})", "1.2.3.4",
     "Web site upgrade not available."},
    {"WebsiteNotText", R"({"file_name": "a", "version": "1", "website": 7})", "1.2.3.4",
     "Web site upgrade not available."},
    {"NotAnObject", "[1, 2]", "1.2.3.4", "Web site upgrade not available."},
    {"NotJson", "<html>moved</html>", "1.2.3.4", "Web site upgrade not available."},
    {"NoIndexFile", "", "1.2.3.4", "Web site upgrade not available."},
};

// Tests are named after param.name, for example Cases/AboutCheckCases.SameVersion.
INSTANTIATE_TEST_SUITE_P(Cases, AboutCheckCases, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutCheck, OnlineStateAndHints) {
  put("index.json", index_json("1.2.3.5"));
  AboutModel m(settings("1.2.3.4"));
  // Before any check the folder is already known from the base and the program's file name.
  EXPECT_EQ(m.update_folder(), server_->url() + "vorn_lumsee/");
  check(m);
  EXPECT_EQ(m.online.version, "1.2.3.5");
  EXPECT_EQ(m.online_text, "Version:  1.2.3.5\navailable online");
  EXPECT_EQ(m.download_hint, "Version:  1.2.3.5\navailable online\nClick to Download");
  EXPECT_EQ(m.web_hint, "https://example.com/vorn");
  EXPECT_EQ(m.web_page(), "https://example.com/vorn");
  // A later failure keeps the last online values.
  fs::remove(www() / "index.json");
  // The failed check changes the caption, but online keeps the values of the last successful
  // check.
  check(m);
  EXPECT_EQ(m.download_caption, "Web site upgrade not available.");
  EXPECT_EQ(m.online.file_name, "setup.bin");
}

TEST_F(AboutCheck, NoServerAndNoSetting) {
  // Started and then stopped, so its URL points at a port where nothing listens.
  test_support::LocalHttpServer gone((root_ / "www").string());
  const std::string url = gone.url();
  gone.stop();
  AboutModel m(settings("1.2.3.4", url));
  check(m);
  EXPECT_EQ(m.download_caption, "Web site upgrade not available.");
  // With no base there is no folder, and the check still ends with the same caption.
  AboutModel none(settings("1.2.3.4", ""));
  EXPECT_EQ(none.update_folder(), "");
  check(none);
  EXPECT_EQ(none.download_caption, "Web site upgrade not available.");
  // Without online information the help page is all there is.
  AboutSettings s = settings("1.2.3.4", "");
  // Without online information web_page falls back to help_page.
  s.help_page = "https://wiki.example/vorn";
  EXPECT_EQ(AboutModel(s).web_page(), "https://wiki.example/vorn");
}

// Plain http only with the setting; the check says why in its hint.
TEST_F(AboutCheck, HttpsOnlyUnlessTheSettingAllowsHttp) {
  put("index.json", index_json("1.2.3.5"));
  AboutSettings s = settings("1.2.3.4");
  s.allow_http = false;
  AboutModel strict(s);
  check(strict);
  EXPECT_EQ(strict.download_caption, "Web site upgrade not available.");
  EXPECT_NE(strict.download_hint.find("only https://"), std::string::npos) << strict.download_hint;
  EXPECT_EQ(strict.online.version, "");
  AboutModel allowed(settings("1.2.3.4"));
  check(allowed);
  EXPECT_EQ(allowed.online.version, "1.2.3.5");
}

// A server that takes the connection and never answers: the check returns
// at once and the event loop - the dispatcher's timer among it - runs on
// until the check gives up (it held the window for the whole time-out).
TEST_F(AboutCheck, CheckRunsBesideTheEventLoop) {
  // This server accepts the request for index.json and never answers, so only the time-out ends
  // the check.
  test_support::HttpServer hung;
  hung.route("/vorn_lumsee/index.json", test_support::HttpReply::hang());
  AboutSettings s = settings("1.2.3.4", hung.url("/"));
  s.index_limits = {2, 2, 1 << 20};
  AboutModel m(s);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // A 10 ms timer over a check of at least 1.9 s can pass 50 ticks only if the event loop keeps
  // running during the check.
  timer.start(10);
  const auto t0 = std::chrono::steady_clock::now();
  m.get_onlin_info2();
  // Starting the check must return within 200 ms instead of blocking for the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_TRUE(m.busy());
  wait(m);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
  EXPECT_GT(ticks, 50) << "the event loop ran meanwhile";
  EXPECT_EQ(m.download_caption, "Web site upgrade not available.");
  // A box closed while its check still runs does not wait out the time-out.
  auto gone = std::make_unique<AboutModel>(s);
  // The model is destroyed while its check still hangs; destruction must end within 1.5 s, less
  // than the 2 s time-out.
  gone->get_onlin_info2();
  const auto t1 = std::chrono::steady_clock::now();
  gone.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1500));
}

// ---- Download ------------------------------------------------------------------

struct DownloadCase {
  const char* name;
  const char* signature;  // "good", "other key", "other content", "none", "garbage"
  const char* key;        // "test", "none", "loose" (writable by others)
  // Whether the saved file was handed to the opener.
  bool started;
  const char* told;       // part of the last message, or ""
};

class AboutDownload : public AboutCheck, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(AboutDownload, StartedOnlyWhenTheSignatureHolds) {
  const DownloadCase& c = GetParam();
  const std::string payload = "#!/bin/sh\necho installer\n";
  put("setup.bin", payload);
  const std::string sig = std::string(c.signature);
  std::string member;
  // The signed text joins file name, version and payload hash. The other cases each change one
  // input: the key, the hashed content or the version.
  if (sig == "good") member = key_->sign(update_signed_text("setup.bin", "1.2.3.5", sha256(payload)));
  if (sig == "other key") member = SigningKey().sign(update_signed_text("setup.bin", "1.2.3.5", sha256(payload)));
  if (sig == "other content") member = key_->sign(update_signed_text("setup.bin", "1.2.3.5", sha256("other")));
  if (sig == "other version") member = key_->sign(update_signed_text("setup.bin", "1.2.3.4", sha256(payload)));
  if (sig == "garbage") member = "not base64!";
  // "none" leaves the signature member out entirely; every other case appends it through extra.
  put("index.json", index_json("1.2.3.5", sig == "none" ? "" : R"(, "signature": ")" + member + "\""));
  AboutSettings s = settings("1.2.3.4");
  if (std::string(c.key) == "none") s.public_key = "";
  if (std::string(c.key) == "loose") {
    s.public_key = (root_ / "loose-key.pem").string();
    key_->write_public(s.public_key);
    // Adds write permission for others on top of the owner-only mode that write_public set.
    fs::permissions(s.public_key, fs::perms::others_write, fs::perm_options::add);
  }
  ScriptedOperator op;
  AboutModel m(s);
  check(m);
  std::string opened;
  // The opener stands for launching the installer: it records the path and reports success.
  ASSERT_TRUE(m.check_for_update(op, [&](const std::string& p) {
    opened = p;
    return true;
  }));
  wait(m);
  // The question comes before verification, so every case asks exactly once.
  ASSERT_EQ(op.asked.size(), 1u);
  EXPECT_EQ(op.asked[0], "File: setup.bin\nVersion: 1.2.3.5\ndownload online?");
  // The model reports the canonical path of the saved file, so the expectation canonicalises
  // downloads as well.
  const std::string saved = (fs::canonical(downloads) / "setup.bin").string();
  EXPECT_EQ(m.last_download().path, saved);
  EXPECT_EQ(m.last_download().started, c.started);
  std::ifstream in(saved);
  // The file is saved with the full payload in every case; only opening it depends on the
  // signature.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);
  EXPECT_FALSE(fs::exists(home / "setup.bin")) << "never into the home folder";
  EXPECT_EQ(opened, c.started ? saved : "");
  // An empty told means no message at all. Otherwise the last message names both the saved path
  // and the reason.
  if (*c.told) {
    ASSERT_FALSE(op.shown.empty());
    EXPECT_NE(op.shown.back().find(saved), std::string::npos) << op.shown.back();
    EXPECT_NE(op.shown.back().find(c.told), std::string::npos) << op.shown.back();
  } else {
    EXPECT_TRUE(op.shown.empty()) << op.shown.back();
  }
}

const DownloadCase kDownloadCases[] = {
    {"SignatureHolds", "good", "test", true, ""},
    {"NoKeySet", "good", "none", false, "no signing key is set"},
    {"KeyWritableByOthers", "good", "loose", false, "may be changed by other users"},
    {"SignedByAnotherKey", "other key", "test", false, "does not match the signing key"},
    {"SignedForOtherContent", "other content", "test", false, "does not match the signing key"},
    {"SignedForAnotherVersion", "other version", "test", false, "does not match the signing key"},
    {"NoSignature", "none", "test", false, "carries no signature"},
    {"SignatureMalformed", "garbage", "test", false, "malformed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AboutDownload, ::testing::ValuesIn(kDownloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutCheck, DownloadRefusalsAndFailures) {
  // The index offers version "2" against program version "1", so an offer exists. attempt returns
  // the last download path and every message shown, and no case may call the opener.
  const auto attempt = [&](const std::string& file_name, BoxAnswer answer,
                           AboutSettings s) {
    put("index.json", R"({"file_name": ")" + file_name + R"(", "version": "2", "website": "x"})");
    ScriptedOperator op;
    AboutModel m(s);
    check(m);
    op.answer = answer;
    bool opened = false;
    m.check_for_update(op, [&](const std::string&) { return opened = true; });
    wait(m);
    EXPECT_FALSE(opened);
    return std::make_pair(m.last_download().path, op.shown);
  };
  put("setup.bin", "data");
  // Answering No leaves no path and no file.
  auto [path, shown] = attempt("setup.bin", BoxAnswer::No, settings("1"));  // the operator says no
  EXPECT_EQ(path, "");
  EXPECT_FALSE(fs::exists(downloads / "setup.bin"));
  // A blank file name ends without any message.
  std::tie(path, shown) = attempt("  ", BoxAnswer::Yes, settings("1"));  // no file name: nothing
  EXPECT_TRUE(shown.empty());
  // The name with a parent step gets an error, and nothing is written beside the downloads folder.
  std::tie(path, shown) = attempt("../escape.bin", BoxAnswer::Yes, settings("1"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error while downloading ../escape.bin", 0), 0u);
  EXPECT_FALSE(fs::exists(downloads.parent_path() / "escape.bin"));
  // A 404 gives one error and leaves the downloads folder empty, with no partial file.
  std::tie(path, shown) = attempt("missing.bin", BoxAnswer::Yes, settings("1"));  // 404
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error while downloading missing.bin", 0), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 0)
      << "no part left";
  // Masking with perms::all keeps only permission bits: the folder the model created must be
  // owner-only, 0700.
  EXPECT_EQ(fs::status(downloads).permissions() & fs::perms::all, fs::perms::owner_all);
  // A download folder in the home folder (where scripts are read) or on the
  // module path is refused before anything is fetched.
  for (const fs::path& bad : {home, home / "updates", root_ / "pymods" / "x"}) {
    // The home folder itself, a folder below it, and a folder below the added forbidden pymods
    // path are all refused, so forbidden folders cover their subfolders.
    SCOPED_TRACE(bad);
    AboutSettings s = settings("1");
    s.download_dir = bad.string();
    s.forbidden_dirs.push_back((root_ / "pymods").string());
    std::tie(path, shown) = attempt("setup.bin", BoxAnswer::Yes, s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("where the station reads scripts and modules"), std::string::npos)
        << shown[0];
    EXPECT_FALSE(fs::exists(bad / "setup.bin"));
  }
}

// The maker's side as the README tells it: a key and a signature made with
// the openssl command line are what the station accepts.
TEST_F(AboutCheck, SignatureMadeWithTheOpensslCommandLine) {
  const fs::path dir = root_ / "maker";
  fs::create_directories(dir);
  const std::string payload = "installer bytes";
  std::ofstream(dir / "setup.bin") << payload;
  const std::string text = update_signed_text("setup.bin", "1.2.3.5", sha256(payload));
  std::ofstream(dir / "signed.txt") << text;
  const std::string d = dir.string();
  // pkeyutl needs -rawin to sign the raw text with Ed25519, and base64 -w0 yields one line with no
  // breaks, the form the index's signature member carries.
  ASSERT_EQ(std::system(("cd " + d + " && openssl genpkey -algorithm ed25519 -out key.pem && "
                         "openssl pkey -in key.pem -pubout -out pub.pem && "
                         "openssl pkeyutl -sign -inkey key.pem -rawin -in signed.txt | "
                         "base64 -w0 > sig.txt")
                            .c_str()),
            0);
  std::ifstream in(dir / "sig.txt");
  const std::string sig((std::istreambuf_iterator<char>(in)), {});
  std::string why;
  EXPECT_TRUE(verify_update_signature((dir / "pub.pem").string(), text, sig, &why)) << why;
  // One added space changes the signed text, so verification fails.
  EXPECT_FALSE(verify_update_signature((dir / "pub.pem").string(), text + " ", sig, &why));
  // verify_update_signature accepts only a public key file, not the private key PEM.
  EXPECT_FALSE(verify_update_signature((dir / "key.pem").string(), text, sig, &why))
      << "a private key file is not the setting";
}

// ---- The box -----------------------------------------------------------------------

TEST_F(AboutCheck, BoxShowsNameVersionDateAndTheCheck) {
  test_support::ensure_app();
  // tm_year counts from 1900 and tm_mon from zero, which is why tm_mon 3 shows as month 04 in the
  // expected text. mktime reads the fields as local time.
  struct tm t{};
  t.tm_year = 2023 - 1900, t.tm_mon = 3, t.tm_mday = 5, t.tm_hour = 12;
  const time_t when = mktime(&t);
  const utimbuf times{when, when};
  // Sets the program file's access and modification times, which the box prints as the release
  // date.
  ASSERT_EQ(::utime(program.c_str(), &times), 0);
  put("index.json", index_json("1.2.3.5"));
  ScriptedOperator op;
  TAboutBox box(settings("1.2.3.4"), op);
  EXPECT_EQ(box.windowTitle(), "About vorn_lumsee");
  EXPECT_EQ(box.Label1->text(), "vorn_lumsee");
  EXPECT_EQ(box.UpdateDate->text(), "Ver: 1.2.3.4, Released on 2023/04/05");
  EXPECT_EQ(box.SpeedButton_download->text(), "Check for Update");
  EXPECT_EQ(box.SpeedButton_web->text(), "More Online information ");
  // Nothing to download before a check has succeeded.
  EXPECT_FALSE(box.SpeedButton_download->isEnabled());
  // Before a successful check the button is disabled, and its tooltip says why.
  EXPECT_NE(box.SpeedButton_download->toolTip().indexOf("once the check succeeds"), -1);
  // FormActivate starts the check; the test waits on the box's own model.
  box.FormActivate();
  wait(box.model());
  EXPECT_EQ(box.SpeedButton_download->text(), "Different Version:  1.2.3.5\navailable online");
  EXPECT_TRUE(box.SpeedButton_download->isEnabled());
  // A check that fails takes the offer back.
  fs::remove(www() / "index.json");
  // A failed check disables the button again.
  box.FormActivate();
  wait(box.model());
  EXPECT_EQ(box.SpeedButton_download->text(), "Web site upgrade not available.");
  EXPECT_FALSE(box.SpeedButton_download->isEnabled());
  put("index.json", index_json("1.2.3.5"));
  // The tooltip still shows the website because online keeps the last successful values.
  EXPECT_EQ(box.SpeedButton_web->toolTip(), "https://example.com/vorn");
  std::string opened;
  // Replacing open_url records the URL instead of opening a browser.
  box.open_url = [&](const std::string& u) {
    opened = u;
    return true;
  };
  box.SpeedButton_web->click();
  EXPECT_EQ(opened, "https://example.com/vorn");
  // No version from the build.
  TAboutBox unknown(settings(""), op);
  // An empty build version prints as ?.?.?.?, while the date still comes from the program file.
  EXPECT_EQ(unknown.UpdateDate->text(), "Ver: ?.?.?.?, Released on 2023/04/05");
}

}  // namespace
}  // namespace vorn
