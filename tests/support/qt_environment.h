#pragma once
// The Qt application of a test program that drives real widgets: one
// QApplication on Qt's offscreen platform, from the first test to the end.
// Including this header registers it.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace qtn_test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qtn_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace qtn_test
