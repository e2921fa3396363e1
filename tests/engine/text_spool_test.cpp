// The texts a check keeps for later: in memory up to the budget, in the spool past it,
// and in memory all the same where no spool can be had, so that nothing is lost.
#include "mailfilter/engine/text_spool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace engine {
namespace {

constexpr size_t kBudget = 1000;

struct Kept {
  std::string text;
  platform::SpoolPiece piece;
};

std::vector<Kept> KeepAll(TextSpool& spool, const std::vector<std::string>& texts) {
  std::vector<Kept> kept;
  for (const std::string& text : texts) {
    Kept& one = kept.emplace_back();
    one.text = text;
    spool.Keep(&one.text, &one.piece);
  }
  return kept;
}

std::string Back(const Kept& kept) {
  if (!kept.piece) return kept.text;
  std::string text;
  EXPECT_TRUE(kept.piece.Read(&text));
  return text;
}

const std::vector<std::string> kTexts = {std::string(400, 'a'), std::string(500, 'b'),
                                         std::string(300, 'c'), std::string(2000, 'd'),
                                         std::string(50, 'e')};

TEST(TextSpoolTest, HoldsUpToTheBudgetAndSpoolsThePast) {
  testsupport::TempDir dir;
  TextSpool spool(dir.Path(), kBudget);
  const std::vector<Kept> kept = KeepAll(spool, kTexts);
  EXPECT_EQ(spool.HeldBytes(), 400u + 500u + 50u);  // the last one still fits
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(static_cast<bool>(kept[i].piece), i == 2 || i == 3) << i;
    if (kept[i].piece) {
      EXPECT_TRUE(kept[i].text.empty());
    }
    EXPECT_EQ(Back(kept[i]), kTexts[i]) << i;
  }
  spool.Forget();
  EXPECT_EQ(spool.HeldBytes(), 0u);
  EXPECT_EQ(Back(kept[3]), kTexts[3]) << "a piece keeps its spool after Forget";
}

TEST(TextSpoolTest, WithoutAFolderOrWithOneThatCannotBeWrittenEverythingStaysInMemory) {
  testsupport::TempDir dir;
  for (const std::string& folder : {std::string(), dir.File("missing")}) {
    TextSpool spool(folder, kBudget);
    const std::vector<Kept> kept = KeepAll(spool, kTexts);
    EXPECT_EQ(spool.HeldBytes(), 3250u);
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_FALSE(kept[i].piece);
      EXPECT_EQ(kept[i].text, kTexts[i]);
    }
  }
}

}  // namespace
}  // namespace engine
