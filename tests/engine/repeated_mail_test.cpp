#include "mailfilter/engine/repeated_mail.h"

#include <gtest/gtest.h>

#include "mailfilter/store/filter_settings.h"

namespace engine {
namespace {

std::vector<std::string> Copies(size_t count, std::vector<std::string> others = {}) {
  std::vector<std::string> keys(count, "ann@example.orghello512Thu, 04 Mar 2004");
  keys.insert(keys.begin() + 1, others.begin(), others.end());
  return keys;
}

TEST(RepeatedMailTest, StrictLevelsDeleteEveryCopyOfATwin) {
  const int32_t levels[] = {store::kVeryHigh, store::kHigh, store::kNormal, store::kLow};
  for (int32_t level : levels) {
    SCOPED_TRACE(level);
    EXPECT_EQ(FindRepeated(Copies(2, {"other"}), level), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(FindRepeated(Copies(1, {"other"}), level), (std::vector<bool>{false, false}));
  }
}

TEST(RepeatedMailTest, VeryLowToleratesThreeCopies) {
  const int32_t levels[] = {store::kVeryLow, 5, -3};  // unknown levels behave as Very Low
  for (int32_t level : levels) {
    SCOPED_TRACE(level);
    EXPECT_EQ(FindRepeated(Copies(3), level), std::vector<bool>(3, false));
    EXPECT_EQ(FindRepeated(Copies(4, {"x", "x"}), level),
              (std::vector<bool>{true, false, false, true, true, true}));
  }
}

TEST(RepeatedMailTest, EmptyBatch) { EXPECT_TRUE(FindRepeated({}, store::kNormal).empty()); }

// Keys that share a hash are told apart by their bytes: with every hash the same, only
// exact copies count, at both tolerances, wherever in the batch they are.
TEST(RepeatedMailTest, KeysSharingAHashAreCountedByTheirBytes) {
  const std::vector<std::string> keys = {"a", "b", "a", "c", "b", "b", "d", "b", "c", "c", "c"};
  auto keyOf = [&keys](size_t i) { return keys[i]; };
  auto sameHash = [](std::string_view) { return uint64_t{7}; };
  EXPECT_EQ(FindRepeated(keys.size(), keyOf, store::kNormal, sameHash),
            (std::vector<bool>{true, true, true, true, true, true, false, true, true, true, true}));
  EXPECT_EQ(
      FindRepeated(keys.size(), keyOf, store::kVeryLow, sameHash),
      (std::vector<bool>{false, true, false, true, true, true, false, true, true, true, true}));
  EXPECT_EQ(FindRepeated(keys.size(), keyOf, store::kNormal), FindRepeated(keys, store::kNormal));
}

}  // namespace
}  // namespace engine
