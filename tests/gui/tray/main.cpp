// The desktop tests serve D-Bus calls in this process, so it needs an event loop of Qt's;
// the programs under test get the display.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
