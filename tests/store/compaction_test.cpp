// "Compact Data Files" over the account file and both sender lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mailfilter/store/account_store.h"
#include "mailfilter/store/record_compaction.h"
#include "mailfilter/store/sender_list_store.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class CompactionTest : public ::testing::Test {
 protected:
  std::string Path(const char* file) const { return dir_.File(file); }
  mode_t ModeOf(const char* file) const {
    struct stat st {};
    ::stat(Path(file).c_str(), &st);
    return st.st_mode & 0777;
  }
  void WriteAllThree() {
    WriteFile(Path(AccountStore::kFileName),
              "P|One|s|u|*\r\n-->|Two|s|u<--\r\nI|Three|s|u|pw\r\n-->|Four|s|u<--\r\n");
    WriteFile(Path(SenderListStore::kFriendFile),
              "|*|a@x.org\r\n   b@x.org\r\n   *@y.org\r\n|*|c@x.org\r\n");
    WriteFile(Path(SenderListStore::kBlockedFile), "   d@z.org\r\n|*|e@z.org\r\n   f@z.org");
  }

  testsupport::TempDir dir_;
  AccountStore accounts_{dir_.Path()};
};

TEST_F(CompactionTest, DropsMarkedLinesFromAllThreeFilesKeepingTheOrder) {
  WriteAllThree();
  accounts_.CompactDataFiles();
  EXPECT_EQ(ReadFile(Path(AccountStore::kFileName)), "P|One|s|u|*\r\nI|Three|s|u|pw\r\n");
  EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), "   b@x.org\r\n   *@y.org\r\n");
  // The last line had no line end; it gets one.
  EXPECT_EQ(ReadFile(Path(SenderListStore::kBlockedFile)), "   d@z.org\r\n   f@z.org\r\n");
  for (const char* temp : {"JOVList.jov2", "Friend List.jov2", "Blocked List.jov2"})
    EXPECT_FALSE(testsupport::FileExists(Path(temp))) << temp;
}

TEST_F(CompactionTest, LinesEndWithExactlyOneCrLf) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"", ""},
      {"P|a|s|u|*", "P|a|s|u|*\r\n"},
      {"P|a|s|u|*\n", "P|a|s|u|*\r\n"},            // LF alone
      {"P|a|s|u|*\r\r\n", "P|a|s|u|*\r\r\n"},      // only the first CR is the line end's
      {"P|a\r|s|u|*\r\n", "P|a|s|u|*\r\r\n"},      // the first CR goes, wherever it is
      {"\r\nP|a|s|u|*\r\n", "\r\nP|a|s|u|*\r\n"},  // a blank line is kept
      {"-->\r\n-->x\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.before)));
    EXPECT_EQ(records::CompactedBytes(c.before, "-->"), c.after);
  }
}

TEST_F(CompactionTest, ChangedAccountKeepsOnlyItsNewLine) {
  accounts_.Append({'P', "A", "s", "u", ""});
  accounts_.Append({'I', "B", "s", "u", ""});
  accounts_.Append({'P', "C", "s", "u", ""});
  MailAccount b = *accounts_.ReadAt(accounts_.List()[1].offset);
  accounts_.MarkDeleted(b.offset);
  b.server = "new";
  accounts_.Append(b);
  accounts_.CompactDataFiles();
  EXPECT_EQ(ReadFile(Path(AccountStore::kFileName)), "P|A|s|u|*\r\nP|C|s|u|*\r\nI|B|new|u|*\r\n");
  // Offsets handed out after compaction point at the rewritten lines.
  std::vector<AccountRow> rows = accounts_.List();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(accounts_.ReadAt(rows[2].offset)->server, "new");
}

TEST_F(CompactionTest, AccountFileStaysOwnerOnly) {
  WriteAllThree();
  ::chmod(Path(AccountStore::kFileName).c_str(), 0644);
  ::chmod(Path(SenderListStore::kFriendFile).c_str(), 0640);
  accounts_.CompactDataFiles();
  EXPECT_EQ(ModeOf(AccountStore::kFileName), 0600u);
  EXPECT_EQ(ModeOf(SenderListStore::kFriendFile), 0640u);  // the others keep their bits
}

TEST_F(CompactionTest, TemporaryNameHeldByAnythingElseMovesOnToAFreeName) {
  WriteAllThree();
  // Nothing that is not a plain file of ours at the temporary name is opened or removed.
  std::filesystem::create_directory(Path("JOVList.jov2"));
  WriteFile(Path("victim"), "keep me");
  std::filesystem::create_symlink(Path("victim"), Path("Friend List.jov2"));
  accounts_.CompactDataFiles();
  EXPECT_EQ(ReadFile(Path(AccountStore::kFileName)), "P|One|s|u|*\r\nI|Three|s|u|pw\r\n");
  EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), "   b@x.org\r\n   *@y.org\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(Path("JOVList.jov2")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("Friend List.jov2")));
  EXPECT_EQ(ReadFile(Path("victim")), "keep me");
  EXPECT_FALSE(testsupport::FileExists(Path("JOVList.jov2-1")));
  EXPECT_FALSE(testsupport::FileExists(Path("Friend List.jov2-1")));
}

TEST_F(CompactionTest, LeftoverCopyFromAnEarlierCrashIsReplaced) {
  WriteAllThree();
  WriteFile(Path("Friend List.jov2"),
            "   half written@\r\n   and more junk than the real file\r\n");
  WriteFile(Path("JOVList.jov2"), "P|stale|s|u|old password\r\n");
  ::chmod(Path("JOVList.jov2").c_str(), 0644);
  accounts_.CompactDataFiles();
  EXPECT_EQ(ReadFile(Path(SenderListStore::kFriendFile)), "   b@x.org\r\n   *@y.org\r\n");
  EXPECT_EQ(ReadFile(Path(AccountStore::kFileName)), "P|One|s|u|*\r\nI|Three|s|u|pw\r\n");
  EXPECT_EQ(ModeOf(AccountStore::kFileName), 0600u);
}

TEST_F(CompactionTest, MissingFilesAreSkipped) {
  WriteFile(Path(SenderListStore::kBlockedFile), "|*|x@y.org\r\n   z@y.org\r\n");
  accounts_.CompactDataFiles();
  EXPECT_FALSE(testsupport::FileExists(Path(AccountStore::kFileName)));
  EXPECT_FALSE(testsupport::FileExists(Path(SenderListStore::kFriendFile)));
  EXPECT_FALSE(testsupport::FileExists(Path("JOVList.jov2")));
  EXPECT_EQ(ReadFile(Path(SenderListStore::kBlockedFile)), "   z@y.org\r\n");
}

}  // namespace
}  // namespace store
