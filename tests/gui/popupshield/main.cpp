// The widget tests need a QApplication before GoogleTest lists or runs anything.
#include <gtest/gtest.h>

#include <QApplication>

#include "popupshield/shield_resources.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  shield::InitShieldResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
