// What another local user can plant at the names of the record files and the small
// databases in an install folder open to all: a link to one of our own files, or a file of
// their own. Deleting a record, adding an account or opening a database must then fail
// with a clear reason, never write its marks or data through the link, and never change
// the bits of the file the link points at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mailfilter/store/account_store.h"
#include "mailfilter/store/judged_mail_store.h"
#include "mailfilter/store/owner_only_database.h"
#include "mailfilter/store/pending_senders.h"
#include "mailfilter/store/sender_list_store.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

mode_t BitsOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A line MarkDeleted would take for a record: it begins the file and is long enough.
const char kSecret[] = "my own private file\r\nsecond line of it\r\n";

class RecordFileLinkAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    other_ = testsupport::SecondLocalUser(&whyNot);
    if (!other_) GTEST_SKIP() << whyNot;
    install_ = root_.File("install");
    fs::create_directory(install_);
    fs::permissions(install_, fs::perms::all);
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::others_exec);
    secret_ = root_.File("secret");
    WriteFile(secret_, kSecret);
    ::chmod(secret_.c_str(), 0644);
  }

  // Runs as the other user; fails the test when it could not.
  void AsOther(const std::function<bool()>& work) {
    ASSERT_TRUE(testsupport::RunAsUser(*other_, work)) << "the other user's step failed";
  }
  void LinkToSecret(const std::string& name) {
    const std::string at = install_ + "/" + name;
    AsOther([&] { return ::symlink(secret_.c_str(), at.c_str()) == 0; });
  }
  // A file of the other user's at name, open to all, holding bytes.
  void TheirFile(const std::string& name, const std::string& bytes) {
    const std::string at = install_ + "/" + name;
    AsOther([&] {
      const int fd = ::open(at.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0666);
      const bool ok =
          fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      return ::close(fd) == 0 && ok && ::chmod(at.c_str(), 0666) == 0;
    });
  }
  void ExpectSecretUntouched() {
    EXPECT_EQ(ReadFile(secret_), kSecret);
    EXPECT_EQ(BitsOf(secret_), 0644u);
  }

  testsupport::TempDir root_;
  std::optional<testsupport::LocalUser> other_;
  std::string install_, secret_;
};

// Deleting an account or a sender rule through a link at the file's name: the link's
// target keeps its bytes, and the reason names the link.
TEST_F(RecordFileLinkAttackTest, DeletionMarksAreNeverWrittenThroughALink) {
  const struct {
    const char* file;
    std::function<bool(std::string*)> markFirst;
  } cases[] = {
      {AccountStore::kFileName,
       [this](std::string* why) { return AccountStore(install_).MarkDeleted(0, why); }},
      {SenderListStore::kFriendFile,
       [this](std::string* why) {
         return SenderListStore(install_).MarkDeleted(SenderListStore::kFriendFile, 0, why);
       }},
      {SenderListStore::kBlockedFile,
       [this](std::string* why) {
         return SenderListStore(install_).MarkDeleted(SenderListStore::kBlockedFile, 0, why);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    LinkToSecret(c.file);
    std::string why;
    EXPECT_FALSE(c.markFirst(&why));
    EXPECT_EQ(why, install_ + "/" + c.file + " is a link, not the file itself: nothing was marked");
    ExpectSecretUntouched();
    EXPECT_TRUE(fs::is_symlink(install_ + "/" + c.file));
  }
}

// A record file that is the other user's own: nothing of ours is written into it.
TEST_F(RecordFileLinkAttackTest, DeletionMarksAreNeverWrittenIntoAnotherUsersFile) {
  const std::string accounts = "P|work|pop.example.org|jo|secret\r\n";
  const std::string friends = "   jo@example.org\r\n";
  TheirFile(AccountStore::kFileName, accounts);
  TheirFile(SenderListStore::kFriendFile, friends);

  std::string why;
  EXPECT_FALSE(AccountStore(install_).MarkDeleted(0, &why));
  EXPECT_EQ(why, AccountStore(install_).FilePath() +
                     " is not a plain file of this user's: nothing was marked");
  EXPECT_FALSE(SenderListStore(install_).MarkDeleted(SenderListStore::kFriendFile, 0, &why));
  EXPECT_EQ(ReadFile(install_ + "/" + AccountStore::kFileName), accounts);
  EXPECT_EQ(ReadFile(install_ + "/" + SenderListStore::kFriendFile), friends);
}

// Adding an account makes an older account file owner-only; a link at its name must not
// pass that on to the target, and the record is not appended to the target either.
TEST_F(RecordFileLinkAttackTest, AddingAnAccountNeitherChmodsNorAppendsThroughALink) {
  LinkToSecret(AccountStore::kFileName);
  MailAccount account{'P', "work", "pop.example.org", "jo", "hunter2"};
  EXPECT_EQ(AccountStore(install_).Append(account), AppendResult::WriteFailed);
  ExpectSecretUntouched();
  EXPECT_TRUE(fs::is_symlink(AccountStore(install_).FilePath()));
}

// The small databases: a database of the other user's at the name is neither opened nor
// given our tables, whether or not the store may create the file.
TEST_F(RecordFileLinkAttackTest, AnotherUsersDatabaseIsNotOpened) {
  const std::string path = install_ + "/" + JudgedMailStore::kFileName;
  AsOther([&] {
    sqlite3* db = nullptr;
    const bool made =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "CREATE TABLE theirs(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made && ::chmod(path.c_str(), 0666) == 0;
  });
  const std::string before = ReadFile(path);
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open only");
    EXPECT_EQ(OpenOwnerOnlyDatabase(path, create, "CREATE TABLE IF NOT EXISTS ours(y);"), nullptr);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(BitsOf(path), 0666u);
  }
  // A journal of theirs beside a database of ours would be played back into it.
  const std::string ours = install_ + "/ours.db";
  ASSERT_NE(OpenOwnerOnlyDatabase(ours, true, "CREATE TABLE IF NOT EXISTS ours(y);"), nullptr);
  TheirFile("ours.db-journal", "a journal of theirs");
  EXPECT_EQ(OpenOwnerOnlyDatabase(ours, false, "CREATE TABLE IF NOT EXISTS ours(y);"), nullptr);
  EXPECT_EQ(ReadFile(ours + "-journal"), "a journal of theirs");

  LinkToSecret(PendingSenderStore::kFileName);
  EXPECT_EQ(OpenOwnerOnlyDatabase(install_ + "/" + PendingSenderStore::kFileName, true,
                                  "CREATE TABLE t(x);"),
            nullptr);
  ExpectSecretUntouched();
}

}  // namespace
}  // namespace store
