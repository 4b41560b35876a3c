// The network camera's GET against a real HTTP server on 127.0.0.1: a
// picture, HTTP errors, a server that never answers, bodies beyond the
// limit, refused schemes and redirects; the decoding of the JPEG answer
// with its pixel limit; and the feed that fetches beside the dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "acquire/camera/http_fetch.h"
#include "acquire/camera/network_feed.h"
#include "acquire/jpeg_data.h"
#include "acquire/image_files.h"
#include "support/camera_fixtures.h"
#include "support/http_server.h"
#include "support/jpeg_stream.h"
#include "support/pictures.h"

namespace vorn {
namespace {

using test_support::HttpReply;

TEST(HttpUrl, OnlyHttpAndHttpsAddressesAreCameras) {
  struct {
    const char* url;
    bool ok;
  } cases[] = {{"http://cam/x.jpg", true},  {"HTTPS://cam", true},   {"http://", false},
               {"file:///etc/passwd", false}, {"ftp://cam/x", false}, {"/tmp/x.jpg", false},
               {"", false},                   {" http://cam", false}, {"gopher://cam", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_http_url(c.url), c.ok);
    if (!c.ok) {
      EXPECT_THROW(http_get(c.url), FetchError);
    }
  }
  EXPECT_EQ(redacted_url("http://admin:secret@10.0.0.5/snap.jpg?x=a@b"),
            "http://***@10.0.0.5/snap.jpg?x=a@b");
  EXPECT_EQ(redacted_url("https://cam/snap.jpg"), "https://cam/snap.jpg");
}

class HttpFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    jpg = test_support::jpeg_bytes(test_support::filled(64, 48, {0, 128, 255}));
    server.route("/snap.jpg", HttpReply::jpeg(jpg));
    server.route("/garbage", HttpReply::jpeg(std::string(3000, 'x')));
    server.route("/hang", HttpReply::hang());
    server.route("/endless", HttpReply::endless());
    server.route("/huge", HttpReply::huge_length());
    server.route("/to-file", HttpReply::redirect("file:///etc/hostname"));
    server.route("/to-snap", HttpReply::redirect(server.url("/snap.jpg")));
  }
  // Fails with FetchError and a message containing `part`.
  void expect_failure(const std::string& path, const std::string& part, FetchLimits lim) {
    try {
      http_get(server.url(path), lim);
      ADD_FAILURE() << path << " was fetched";
    } catch (const FetchError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
  test_support::HttpServer server;
  std::string jpg;
};

TEST_F(HttpFetch, PictureArrivesAndDecodes) {
  const std::string body = http_get(server.url("/snap.jpg"));
  EXPECT_EQ(body, jpg);
  const Bitmap b = decode_jpeg_data(body, "answer");
  EXPECT_EQ(b.width(), 64);
  EXPECT_EQ(b.height(), 48);
  EXPECT_NEAR(b.pixel(30, 20).r, 255, 3);
  EXPECT_NEAR(b.pixel(30, 20).b, 0, 3);
  EXPECT_THROW(decode_jpeg_data(std::string(3000, 'x'), "answer"), CommandError);
  EXPECT_THROW(decode_jpeg_data(body.substr(0, body.size() / 2), "answer"), CommandError);
}

TEST_F(HttpFetch, EveryFailureIsBoundedAndNamed) {
  FetchLimits lim;
  lim.total_timeout_ms = 400;
  lim.max_bytes = 1 << 20;
  expect_failure("/missing", "HTTP 404", lim);
  const auto t0 = std::chrono::steady_clock::now();
  expect_failure("/hang", "no complete answer within 400 ms", lim);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  expect_failure("/endless", "larger than 1 MB", lim);
  expect_failure("/huge", "larger than 1 MB", lim);
  // A garbage body is fetched; decoding refuses it.
  EXPECT_THROW(decode_jpeg_data(http_get(server.url("/garbage"), lim), "answer"), CommandError);
}

// A camera may send the client to another path of itself, never to
// another host or port (an address inside the line's network the executive
// did not name).
TEST_F(HttpFetch, RedirectsStayOnTheSameHostAndPort) {
  EXPECT_EQ(http_get(server.url("/to-snap")), jpg);
  EXPECT_THROW(http_get(server.url("/to-file")), FetchError);
  test_support::HttpServer other;
  other.route("/snap.jpg", HttpReply::jpeg(jpg));
  const std::string other_port = other.url("/snap.jpg");
  const std::string other_name =
      "http://localhost:" + std::to_string(server.port()) + "/snap.jpg";
  server.route("/to-other-port", HttpReply::redirect(other_port));
  server.route("/to-other-name", HttpReply::redirect(other_name));
  server.route("/loop", HttpReply::redirect("/loop"));
  for (const char* path : {"/to-other-port", "/to-other-name"}) {
    SCOPED_TRACE(path);
    try {
      http_get(server.url(path));
      ADD_FAILURE() << "followed";
    } catch (const FetchError& e) {
      EXPECT_NE(std::string(e.what()).find("not the same host and port"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(other.requests(), 0);
  try {
    http_get(server.url("/loop"));
    ADD_FAILURE() << "a redirect loop ended";
  } catch (const FetchError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 3 redirects"), std::string::npos) << e.what();
  }
}

// ---- Pictures from outside ---------------------------------------------------------

TEST(JpegFromOutside, DecodesStraightIntoTheBitmap) {
  const std::string colour = test_support::streamed_jpeg(640, 480, 255, 128, 0);
  const Bitmap b = decode_jpeg_bounded(colour, 50'000'000, "answer");
  ASSERT_EQ(b.width(), 640);
  ASSERT_EQ(b.height(), 480);
  const Bgr p = b.pixel(320, 100);  // outside the darker bands
  EXPECT_NEAR(p.r, 255, 3);
  EXPECT_NEAR(p.g, 128, 3);
  EXPECT_NEAR(p.b, 0, 3);
  const Bitmap g = decode_jpeg_bounded(test_support::streamed_jpeg(64, 64, 90, 0, 0, 90, true),
                                       50'000'000, "answer");
  EXPECT_EQ(g.pixel(10, 10), (Bgr{45, 45, 45})) << "a grey camera gives grey pixels";
  EXPECT_EQ(jpeg_header_size(colour, "answer").width, 640);
}

TEST(JpegFromOutside, RefusedBeforeDecoding) {
  const std::string ok = test_support::streamed_jpeg(100, 100, 10, 20, 30);
  // 12000 x 12000 pixels in a JPEG of a few MB: refused from its header.
  const std::string bomb = test_support::streamed_jpeg(12000, 12000, 200, 200, 200, 75);
  EXPECT_LT(bomb.size(), size_t(8) << 20);
  struct Case {
    const char* what;
    std::string bytes;
    long long max_pixels;
    const char* message;
  } cases[] = {
      {"over the limit", ok, 9999, "100 x 100 pixels is larger than the limit of 9999 pixels"},
      {"the bomb", bomb, 50'000'000, "12000 x 12000 pixels is larger than the limit"},
      {"not a JPEG", std::string(3000, 'x'), 50'000'000, "is not a JPEG picture"},
      {"cut off", ok.substr(0, ok.size() / 2), 50'000'000, "truncated"},
      {"a header only", ok.substr(0, 20) + "\xFF\xD9", 50'000'000, "not a readable JPEG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      decode_jpeg_bounded(c.bytes, c.max_pixels, "the answer of cam");
      ADD_FAILURE() << "decoded";
    } catch (const CommandError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("the answer of cam: ", 0), 0u) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200))
        << "the header alone decides";
  }
  EXPECT_NO_THROW(decode_jpeg_bounded(ok, 10000, "answer")) << "exactly at the limit";
}

// ---- The feed beside the dispatcher ---------------------------------------------------

TEST_F(HttpFetch, FeedNeverMakesTheCallerWait) {
  NetworkFeed feed;
  const std::string snap = server.url("/snap.jpg"), hang = server.url("/hang");
  auto take_within = [&](const std::string& url, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = feed.take(url);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
      if (r || std::chrono::steady_clock::now() > end) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  auto first = take_within(snap, 3000);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->error, "");
  EXPECT_EQ(first->frame.width(), 64);
  // A camera that never answers: the caller is never held, and after the
  // fetch's time-out it hears why.
  NetworkFeedSettings quick = feed.settings();
  quick.limits.total_timeout_ms = 300;
  feed.set_settings(quick);
  auto hung = take_within(hang, 3000);
  ASSERT_TRUE(hung.has_value());
  EXPECT_NE(hung->error.find("no complete answer within 300 ms"), std::string::npos) << hung->error;
  // A change of address drops what the old one delivers.
  EXPECT_FALSE(feed.take(hang).has_value());
  auto back = take_within(snap, 3000);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->error, "");
  // Stopping abandons a running fetch at once.
  quick.limits.total_timeout_ms = 30000;
  feed.set_settings(quick);
  feed.take(hang);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(feed.running());
  const auto t0 = std::chrono::steady_clock::now();
  feed.stop();
  while (feed.running() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(feed.running());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace vorn
