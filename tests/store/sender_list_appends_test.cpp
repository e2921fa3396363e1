#include "mailfilter/store/sender_list_appends.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mailfilter/store/sender_list_store.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class SenderListAppendsTest : public ::testing::Test {
 protected:
  std::string Path(const char* file) const { return dir_.File(file); }

  testsupport::TempDir dir_;
  SenderListAppends appends_{dir_.Path()};
  SenderRules rules_;
};

// The batch's appends leave the bytes and offsets one SenderListStore::Append after
// another leaves, for both lists, over a file that ends inside a line and a missing one.
TEST_F(SenderListAppendsTest, WritesWhatOneAppendAfterAnotherWrites) {
  testsupport::TempDir oneByOne;
  WriteFile(Path(SenderListStore::kFriendFile), "   old@example.org");  // no line end
  WriteFile(oneByOne.File(SenderListStore::kFriendFile), "   old@example.org");
  SenderListStore store(oneByOne.Path());
  SenderRules rules;
  const struct {
    SenderList list;
    const char* name;
    const char* domain;
  } adds[] = {
      {SenderList::Friends, "jo", "example.org"}, {SenderList::Blocked, "*", "spam.example"},
      {SenderList::Friends, "*", "example.net"},  {SenderList::Friends, "a\r\nb", "x.org"},
      {SenderList::Blocked, "", "example.com"},   {SenderList::Friends, "kim", "example.org"},
  };
  for (const auto& add : adds) {
    SCOPED_TRACE(add.name);
    const char* file = add.list == SenderList::Blocked ? SenderListStore::kBlockedFile
                                                       : SenderListStore::kFriendFile;
    EXPECT_EQ(appends_.Append(add.list, add.name, add.domain, rules_),
              store.Append(file, add.name, add.domain, rules, /*flushToDisk=*/false));
  }
  appends_.Sync();
  for (const char* file : {SenderListStore::kFriendFile, SenderListStore::kBlockedFile}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ReadFile(Path(file)), ReadFile(oneByOne.File(file)));
    struct stat mine {
    }, theirs{};
    ASSERT_EQ(::stat(Path(file).c_str(), &mine), 0);
    ASSERT_EQ(::stat(oneByOne.File(file).c_str(), &theirs), 0);
    EXPECT_EQ(mine.st_mode, theirs.st_mode);
  }
  EXPECT_EQ(
      ReadFile(Path(SenderListStore::kFriendFile)),
      "   old@example.org\r\n   jo@example.org\r\n   *@example.net\r\n   kim@example.org\r\n");
  EXPECT_EQ(rules_.Addresses(SenderList::Friends), rules.Addresses(SenderList::Friends));
  EXPECT_EQ(rules_.Domains(SenderList::Blocked), rules.Domains(SenderList::Blocked));
}

// The window may append to a list or compact it (a new copy renamed over it) while the
// batch holds the file open: the batch's next line goes to the file at the name, after
// what is there now, and none is lost.
TEST_F(SenderListAppendsTest, FollowsTheFileThatIsAtTheNameNow) {
  const std::string path = Path(SenderListStore::kFriendFile);
  EXPECT_EQ(appends_.Append(SenderList::Friends, "a", "example.org", rules_), 0);
  SenderListStore(dir_.Path()).Append(SenderListStore::kFriendFile, "b", "example.org", rules_);
  EXPECT_EQ(appends_.Append(SenderList::Friends, "c", "example.org", rules_), 36);

  // A compaction that dropped the first two lines, and left its last one unended.
  WriteFile(path + ".new", "   c@example.org");
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(appends_.Append(SenderList::Friends, "d", "example.org", rules_), 18);
  appends_.Sync();
  EXPECT_EQ(ReadFile(path), "   c@example.org\r\n   d@example.org\r\n");
}

// Each batch checks the file again: after a Sync, a link put at the name is refused,
// nothing is written through it, and the rule holds in memory all the same.
TEST_F(SenderListAppendsTest, OpensTheFileAgainWithItsChecksAfterASync) {
  const std::string path = Path(SenderListStore::kBlockedFile);
  ASSERT_EQ(appends_.Append(SenderList::Blocked, "x", "a.org", rules_), 0);
  appends_.Sync();
  const std::string elsewhere = dir_.File("elsewhere");
  WriteFile(elsewhere, "mine\n");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
  EXPECT_EQ(appends_.Append(SenderList::Blocked, "y", "b.org", rules_), -1);
  appends_.Sync();
  EXPECT_EQ(ReadFile(elsewhere), "mine\n");
  EXPECT_EQ(rules_.Addresses(SenderList::Blocked),
            (std::vector<std::string>{"x@a.org", "y@b.org"}));
}

}  // namespace
}  // namespace store
