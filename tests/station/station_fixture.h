#pragma once
// A station on a private in-memory block with a temporary home folder, ready
// to dispatch; requests are written into the block as the executive would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "base/operator.h"
#include "station/station.h"

namespace vorn::test {

namespace fs = std::filesystem;

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-station-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home = tmpl;
    fs::create_directories(home / "Test_Result");
    auto b = SharedBlock::in_memory();
    block = b.get();
    st = std::make_unique<Station>(std::move(b), op, home.string());
    st->set_ready(true);
    // Commands take no time unless a test says otherwise: slot 2 reads "0".
    st->set_clock([] { return uint32_t(1000); });
  }
  void TearDown() override {
    st.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // Parameters, code into slot 4, "1" into slot 1 - then one tick.
  void run(const std::string& code,
           std::initializer_list<std::pair<int, std::string>> params = {}) {
    for (const auto& [n, t] : params) block->write_slot(n, t);
    block->write_slot(4, code);
    block->write_slot(1, "1");
    st->Ap_Thread();
  }
  std::string slot(int n) const { return block->read_slot(n); }
  void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path home;
  LoggingOperator op{nullptr, false};
  SharedBlock* block = nullptr;
  std::unique_ptr<Station> st;
};

}  // namespace vorn::test
