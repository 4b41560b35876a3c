#pragma once
// One QGuiApplication (offscreen) for tests that draw text or use Qt's
// image plugins.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

namespace vorn::test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};

}  // namespace vorn::test
