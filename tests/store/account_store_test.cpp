#include "mailfilter/store/account_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace store {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class AccountStoreTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File(AccountStore::kFileName); }
  void Add(char kind, std::string name, std::string server, std::string user,
           std::string password) {
    ASSERT_EQ(store_.Append({kind, name, server, user, password}), AppendResult::Ok);
  }

  testsupport::TempDir dir_;
  AccountStore store_{dir_.Path()};
};

struct LineCase {
  const char* label;
  MailAccount account;
  const char* line;
};

TEST_F(AccountStoreTest, AppendWritesOneRecordLinePerAccount) {
  const std::vector<LineCase> cases = {
      {"named POP3, password not kept",
       {'P', "Home", "pop.example.org", "jo", ""},
       "P|Home|pop.example.org|jo|*\r\n"},
      {"named IMAP with password",
       {'I', "Work", "imap.example.org", "jo", "s3cret"},
       "I|Work|imap.example.org|jo|s3cret\r\n"},
      {"unnamed", {'P', "", "10.0.0.1", "u", "*"}, "P||10.0.0.1|u|*\r\n"},
      {"bytes kept raw", {'I', "Caf\xC3\xA9", "s", "u", "p w"}, "I|Caf\xC3\xA9|s|u|p w\r\n"},
  };
  std::string expected;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AccountRecordLine(c.account), c.line);
    ASSERT_EQ(store_.Append(c.account), AppendResult::Ok);
    expected += c.line;
  }
  EXPECT_EQ(ReadFile(Path()), expected);
}

TEST_F(AccountStoreTest, ListShowsNamesOrServersWithOffsets) {
  Add('P', "Home", "pop.example.org", "jo", "");
  Add('I', "", "imap.example.org", "jo", "pw");
  Add('I', "Work", "mail.my-isp.example", "j-l", "");
  std::vector<std::string> names;
  std::vector<AccountRow> rows = store_.List(&names);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].displayText, "Home");
  EXPECT_EQ(rows[0].protocolLetter, 'P');
  EXPECT_EQ(rows[0].offset, 0);
  EXPECT_EQ(rows[1].displayText, "imap.example.org");
  EXPECT_EQ(rows[1].protocolLetter, 'I');
  EXPECT_EQ(rows[1].offset, 29);  // "P|Home|pop.example.org|jo|*\r\n" is 29 bytes
  EXPECT_EQ(rows[2].displayText, "Work");
  EXPECT_EQ(names, (std::vector<std::string>{"Home", "Work"}));  // unnamed contributes nothing
}

TEST_F(AccountStoreTest, MissingFileListsNothingAndFirstAppendCreatesIt) {
  std::vector<EngineAccountLine> lines{{'P', "stale"}};
  EXPECT_TRUE(store_.List().empty());
  EXPECT_EQ(store_.LoadForEngine(&lines), -1);
  EXPECT_TRUE(lines.empty());
  store_.MarkDeleted(0);  // nothing to open: nothing happens, nothing is created
  EXPECT_FALSE(testsupport::FileExists(Path()));
  Add('P', "A", "s", "u", "");
  EXPECT_EQ(store_.LoadForEngine(&lines), 1);
  EXPECT_EQ(lines, (std::vector<EngineAccountLine>{{'P', "A|s|u|*"}}));
}

TEST_F(AccountStoreTest, MarkDeletedKeepsLengthAndHidesTheRecord) {
  Add('P', "One", "s1", "u1", "");
  Add('I', "Two", "s2", "u2", "pw");
  Add('P', "", "s3", "u3", "");
  const std::string before = ReadFile(Path());
  store_.MarkDeleted(store_.List()[1].offset);
  const std::string after = ReadFile(Path());
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after, "P|One|s1|u1|*\r\n-->wo|s2|u2<--\r\nP||s3|u3|*\r\n");
  EXPECT_EQ(store_.List().size(), 2u);
  std::vector<EngineAccountLine> lines;
  EXPECT_EQ(store_.LoadForEngine(&lines), 1);
  EXPECT_EQ(lines, (std::vector<EngineAccountLine>{{'P', "One|s1|u1|*"}, {'P', "|s3|u3|*"}}));
}

TEST_F(AccountStoreTest, MarkDeletedIgnoresOffsetsThatAreNotLineStarts) {
  Add('P', "One", "s1", "u1", "");
  Add('P', "Two", "s2", "u2", "");
  const std::string before = ReadFile(Path());
  for (int32_t offset : {-1, 3, 15 + 4, static_cast<int32_t>(before.size()), 100000}) {
    SCOPED_TRACE(offset);
    store_.MarkDeleted(offset);
    EXPECT_EQ(ReadFile(Path()), before);
  }
}

TEST_F(AccountStoreTest, ChangingAnAccountReadsItBackAndMovesItToTheEnd) {
  Add('I', "Work", "imap.example.org", "jo", "pw");
  Add('P', "Home", "pop.example.org", "jo", "");
  const int32_t offset = store_.List()[0].offset;
  std::optional<MailAccount> account = store_.ReadAt(offset);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->protocolLetter, 'I');
  EXPECT_EQ(account->name, "Work");
  EXPECT_EQ(account->server, "imap.example.org");
  EXPECT_EQ(account->userName, "jo");
  EXPECT_EQ(account->password, "pw");
  EXPECT_EQ(account->offset, offset);
  EXPECT_FALSE(store_.ReadAt(5));  // not a line start

  account->server = "imap2.example.org";
  store_.MarkDeleted(offset);
  ASSERT_EQ(store_.Append(*account), AppendResult::Ok);
  EXPECT_FALSE(store_.ReadAt(offset));  // the old line is marked
  std::vector<AccountRow> rows = store_.List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].displayText, "Home");
  EXPECT_EQ(store_.ReadAt(rows[1].offset)->server, "imap2.example.org");
}

TEST_F(AccountStoreTest, FieldsThatWouldBreakTheLineAreRefusedAndNothingIsWritten) {
  Add('P', "Keep", "s", "u", "");
  const std::string before = ReadFile(Path());
  const struct {
    MailAccount account;
    const char* field;
  } cases[] = {
      {{'P', "a|b", "s", "u", ""}, "Account Name"},
      {{'P', "a", "s\r", "u", ""}, "Incoming mail server"},
      {{'I', "a", "s", "u\nx", ""}, "User Name"},
      {{'I', "a", "s", "u", "pass|word"}, "Password"},
      {{'I', "a|", "s\n", "u", "p"}, "Account Name"},  // the first one named
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::string bad;
    EXPECT_EQ(store_.Append(c.account, &bad), AppendResult::FieldNotStorable);
    EXPECT_EQ(bad, c.field);
    EXPECT_EQ(ReadFile(Path()), before);
  }
}

TEST_F(AccountStoreTest, WriteFailureIsReported) {
  AccountStore nowhere(dir_.File("no/such/folder"));
  EXPECT_EQ(nowhere.Append({'P', "a", "s", "u", ""}), AppendResult::WriteFailed);
}

TEST_F(AccountStoreTest, FileIsReadableByItsOwnerOnly) {
  Add('P', "a", "s", "u", "secret");
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file made earlier with wider bits is narrowed before a password goes into it.
  ::chmod(Path().c_str(), 0644);
  Add('P', "b", "s", "u", "secret");
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountStoreTest, HandWrittenLinesAreReadAsTheyRun) {
  // A last line without CR LF is read in full; a line without "|" after the kind is
  // listed with an empty text; a marked line is absent.
  WriteFile(Path(), "I|Nameless\r\n-->|x|s|u<--\r\nP|Last|s|u|pw");
  std::vector<AccountRow> rows = store_.List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].displayText, "");
  EXPECT_EQ(rows[1].displayText, "Last");
  EXPECT_EQ(rows[1].offset, 26);
  std::vector<EngineAccountLine> lines;
  store_.LoadForEngine(&lines);
  EXPECT_EQ(lines, (std::vector<EngineAccountLine>{{'I', "Nameless"}, {'P', "Last|s|u|pw"}}));
}

TEST_F(AccountStoreTest, AppendAfterAnUnterminatedLastLineStartsANewLine) {
  WriteFile(Path(), "P|Last|s|u|pw");
  Add('I', "Next", "s", "u", "");
  EXPECT_EQ(ReadFile(Path()), "P|Last|s|u|pw\r\nI|Next|s|u|*\r\n");
  std::vector<AccountRow> rows = store_.List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].offset, 15);
  EXPECT_EQ(store_.ReadAt(15)->name, "Next");
}

}  // namespace
}  // namespace store
