// What another local user can plant in a folder open to all (an install folder made under
// umask 000): links at the names of our temporary and data files, and files of their own.
// None of it may make us write through the link, change the bits of the file it points
// at, or write our data into their file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/durable_file.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Stat {
  mode_t bits;
  uid_t owner;
};

Stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return {st.st_mode & 07777, st.st_uid};
}

class OtherUserFileAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    other_ = testsupport::SecondLocalUser(&whyNot);
    if (!other_) GTEST_SKIP() << whyNot;
    // The shared folder everybody may write to, and a private one of ours with a secret.
    shared_ = root_.File("shared");
    fs::create_directory(shared_);
    fs::permissions(shared_, fs::perms::all);
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::others_exec);
    secret_ = root_.File("secret");
    WriteFile(secret_, "my own private file");
    ::chmod(secret_.c_str(), 0600);
  }

  // Runs as the other user; fails the test when it could not.
  void AsOther(const std::function<bool()>& work) {
    ASSERT_TRUE(testsupport::RunAsUser(*other_, work)) << "the other user's step failed";
  }

  testsupport::TempDir root_;
  std::optional<testsupport::LocalUser> other_;
  std::string shared_, secret_;
};

TEST_F(OtherUserFileAttackTest, LinkAtTheTemporaryNameIsNeitherFollowedNorRemoved) {
  const std::string history = shared_ + "/history.jov";
  const std::string temporary = history + ".tmp-" + std::to_string(::getpid());
  AsOther([&] { return ::symlink(secret_.c_str(), temporary.c_str()) == 0; });

  ASSERT_TRUE(platform::ReplaceFileAtomically(history, "mail history", 0600));
  EXPECT_EQ(ReadFile(history), "mail history");
  EXPECT_EQ(StatOf(history).bits, 0600u);
  EXPECT_EQ(ReadFile(secret_), "my own private file");
  EXPECT_EQ(StatOf(secret_).bits, 0600u);
  EXPECT_TRUE(fs::is_symlink(temporary));
  EXPECT_EQ(StatOf(temporary).owner, other_->uid);
}

TEST_F(OtherUserFileAttackTest, ReplacedLinkNeverLendsItsTargetsBits) {
  const std::string settings = shared_ + "/Settings.ini";
  const std::string open = shared_ + "/open-to-all";
  AsOther([&] {
    return ::close(::open(open.c_str(), O_CREAT | O_WRONLY, 0666)) == 0 &&
           ::chmod(open.c_str(), 0666) == 0 && ::symlink(open.c_str(), settings.c_str()) == 0;
  });
  ASSERT_TRUE(platform::ReplaceFileAtomically(settings, "[Settings]\r\n", 0600));
  EXPECT_FALSE(fs::is_symlink(settings));
  EXPECT_EQ(StatOf(settings).bits, 0600u);
  EXPECT_EQ(StatOf(settings).owner, ::geteuid());
  EXPECT_EQ(ReadFile(open), "");
}

TEST_F(OtherUserFileAttackTest, DataFileOfTheirsOrALinkIsNotAppendedTo) {
  const std::string theirs = shared_ + "/history.jov";
  const std::string linked = shared_ + "/Friend List.jov";
  AsOther([&] {
    return ::close(::open(theirs.c_str(), O_CREAT | O_WRONLY, 0666)) == 0 &&
           ::chmod(theirs.c_str(), 0666) == 0 && ::symlink(secret_.c_str(), linked.c_str()) == 0;
  });
  for (const std::string& path : {theirs, linked}) {
    SCOPED_TRACE(path);
    platform::DurableFile file(path, platform::DurableFile::Mode::Append, 0600);
    EXPECT_FALSE(file.Write("pieces of mail") && file.Commit());
    EXPECT_FALSE(platform::AppendAndSync(path, "pieces of mail", 0600));
  }
  EXPECT_EQ(ReadFile(theirs), "");
  EXPECT_EQ(ReadFile(secret_), "my own private file");
}

}  // namespace
