#include "mailfilter/store/sender_list_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace store {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class SenderListStoreTest : public ::testing::Test {
 protected:
  std::string Path(const char* file) const { return dir_.File(file); }

  testsupport::TempDir dir_;
  SenderListStore store_{dir_.Path()};
  SenderRules rules_;
};

TEST_F(SenderListStoreTest, AppendWritesRulesAndReturnsTheirOffsets) {
  const struct {
    const char* name;
    const char* domain;
    const char* line;
  } cases[] = {
      {"*", "example.org", "   *@example.org\r\n"},
      {"jo", "example.org", "   jo@example.org\r\n"},
      {"", "example.net", "   @example.net\r\n"},  // the engine's sender without "@"
      {"a|b", "ex|ample.org", "   a|b@ex|ample.org\r\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int32_t offset = store_.Append(SenderListStore::kFriendFile, c.name, c.domain, rules_);
    EXPECT_EQ(offset, static_cast<int32_t>(expected.size()));
    expected += c.line;
  }
  EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), expected);
  EXPECT_EQ(rules_.Domains(SenderList::Friends), (std::vector<std::string>{"example.org"}));
  EXPECT_EQ(rules_.Addresses(SenderList::Friends),
            (std::vector<std::string>{"jo@example.org", "@example.net", "a|b@ex|ample.org"}));
  EXPECT_TRUE(rules_.Addresses(SenderList::Blocked).empty());
}

TEST_F(SenderListStoreTest, LineBreaksAreRefusedWithoutTouchingFileOrRules) {
  ASSERT_EQ(store_.Append(SenderListStore::kBlockedFile, "x", "a.org", rules_), 0);
  const std::string before = ReadFile(Path(SenderListStore::kBlockedFile));
  for (auto [name, domain] :
       {std::pair{"a\r\n   evil", "b.org"}, std::pair{"a", "b.org\n"}, std::pair{"a\r", "b.org"}}) {
    EXPECT_EQ(store_.Append(SenderListStore::kBlockedFile, name, domain, rules_), -1);
  }
  EXPECT_EQ(ReadFile(Path(SenderListStore::kBlockedFile)), before);
  EXPECT_EQ(rules_.Addresses(SenderList::Blocked), (std::vector<std::string>{"x@a.org"}));
}

// The file cannot keep the rule, but the run still knows it.
TEST_F(SenderListStoreTest, AppendToAnUnwritableFileFailsButTheRuleHoldsInMemory) {
  SenderListStore nowhere(dir_.File("missing-folder"));
  EXPECT_EQ(nowhere.Append(SenderListStore::kFriendFile, "a", "b.org", rules_), -1);
  EXPECT_TRUE(rules_.Matches(SenderList::Friends, "a@b.org", "b.org"));
}

TEST_F(SenderListStoreTest, LoadListsLiveRulesAndFeedsTheFilesLists) {
  WriteFile(Path(SenderListStore::kBlockedFile),
            "   *@spam.example\r\n"
            "|*|gone@spam.example\r\n"
            "   a@b@c.example\r\n"   // split at the first "@"
            "   last@end.example");  // no line end: the domain keeps its last character
  std::vector<SenderRow> rows = store_.Load(SenderListStore::kBlockedFile, rules_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "{*} @spam.example");
  EXPECT_EQ(rows[0].offset, 0);
  EXPECT_EQ(rows[1].text, "{a} @b@c.example");
  EXPECT_EQ(rows[1].offset, 41);
  EXPECT_EQ(rows[2].text, "{last} @end.example");
  EXPECT_EQ(rows[2].offset, 59);
  EXPECT_EQ(rules_.Domains(SenderList::Blocked), (std::vector<std::string>{"spam.example"}));
  EXPECT_EQ(rules_.Addresses(SenderList::Blocked),
            (std::vector<std::string>{"a@b@c.example", "last@end.example"}));
  EXPECT_TRUE(rules_.Domains(SenderList::Friends).empty());

  // Showing the page again adds the rules a second time; matching does not mind.
  store_.Load(SenderListStore::kBlockedFile, rules_);
  EXPECT_EQ(rules_.Addresses(SenderList::Blocked).size(), 4u);
  EXPECT_TRUE(rules_.Matches(SenderList::Blocked, "anyone@spam.example", "spam.example"));
}

TEST_F(SenderListStoreTest, MissingFileLoadsNothing) {
  EXPECT_TRUE(store_.Load(SenderListStore::kFriendFile, rules_).empty());
  store_.MarkDeleted(SenderListStore::kFriendFile, 0);
  EXPECT_FALSE(testsupport::FileExists(Path(SenderListStore::kFriendFile)));
}

TEST_F(SenderListStoreTest, MarkDeletedHidesTheRuleOnTheNextLoad) {
  store_.Append(SenderListStore::kFriendFile, "a", "x.org", rules_);
  int32_t second = store_.Append(SenderListStore::kFriendFile, "b", "x.org", rules_);
  store_.MarkDeleted(SenderListStore::kFriendFile, second);
  EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), "   a@x.org\r\n|*|b@x.org\r\n");
  SenderRules fresh;
  std::vector<SenderRow> rows = store_.Load(SenderListStore::kFriendFile, fresh);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "{a} @x.org");
  // The running program keeps the rule until its lists are built afresh.
  EXPECT_TRUE(rules_.Matches(SenderList::Friends, "b@x.org", "x.org"));
  EXPECT_FALSE(fresh.Matches(SenderList::Friends, "b@x.org", "x.org"));
}

TEST_F(SenderListStoreTest, MarkDeletedLeavesOtherLinesAlone) {
  WriteFile(Path(SenderListStore::kFriendFile), "   a@x.org\r\n\r\n   b@x.org\r\n");
  const std::string before = ReadFile(Path(SenderListStore::kFriendFile));
  // Mid-line, beyond the end, and a blank line too short for the mark.
  for (int32_t offset : {-3, 4, 12, 200}) {
    SCOPED_TRACE(offset);
    store_.MarkDeleted(SenderListStore::kFriendFile, offset);
    EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), before);
  }
}

}  // namespace
}  // namespace store
