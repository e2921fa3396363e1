// One popup shield per user and display.
#include "popupshield/core/shield_instance_lock.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(ShieldInstanceLock, SecondShieldOfTheSameDisplayIsRefused) {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  std::string error;
  auto first = shield::ShieldInstanceLock::Take(":7", &error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(shield::ShieldInstanceLock::Take(":7.0", &error));
  EXPECT_EQ(error, "a popup shield is already running for display :7; this one ends");
  EXPECT_FALSE(shield::ShieldInstanceLock::Take("unix:7", &error));
  auto other = shield::ShieldInstanceLock::Take(":8", &error);
  EXPECT_TRUE(other) << error;
  first.reset();
  EXPECT_TRUE(shield::ShieldInstanceLock::Take(":7", &error)) << error;
}

TEST(ShieldInstanceLock, DisplayNamesOfOneDisplayShareAKey) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {{":0", ":0"},
               {":0.1", ":0"},
               {"unix:0.0", ":0"},
               {"localhost:10.0", "localhost:10"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(shield::DisplayKey(c.name), c.key) << c.name;
}

}  // namespace
