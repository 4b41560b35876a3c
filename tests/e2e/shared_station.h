#pragma once
// A test suite whose cases share one started station.
#include <gtest/gtest.h>

#include "station_process.h"

namespace vorn::e2e {

// The station starts before the suite's first case and goes after its last;
// every case first checks that it still runs. A suite that needs files in
// the home folder writes them in its own SetUpTestSuite after this one.
class SharedStationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    st_ = new StationProcess();
    ASSERT_TRUE(st_->running()) << st_->log();
  }
  static void TearDownTestSuite() {
    delete st_;
    st_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(st_->running()) << st_->log(); }
  static StationProcess& st() { return *st_; }

 private:
  static inline StationProcess* st_ = nullptr;
};

}  // namespace vorn::e2e
