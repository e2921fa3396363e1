// The quarantine folder is checked once, when it is opened, and written through that open
// folder: a folder put in its place afterwards receives nothing.
#include "mailfilter/store/quarantine_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace store::quarantine_files {
namespace {

namespace fs = std::filesystem;

TEST(QuarantineFilesTest, WritesGoToTheFolderThatWasOpenedEvenAfterASwap) {
  testsupport::TempDir dir;
  const std::string path = dir.File("Quarantine");
  std::string why;
  std::unique_ptr<OpenFolder> folder = OpenFolder::Open(path, &why);
  ASSERT_TRUE(folder) << why;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Someone renames the checked folder away and puts an open one in its place.
  fs::rename(path, dir.File("moved"));
  fs::create_directory(path);
  fs::permissions(path, fs::perms::all);
  ASSERT_TRUE(folder->MakeFolder("2026-12-24", &why)) << why;
  ASSERT_TRUE(WriteNewFileUnsynced(*folder, "2026-12-24/1.eml", "mail", &why)) << why;
  ASSERT_TRUE(AppendLine(*folder, "index.tsv", "line\n", &why)) << why;
  EXPECT_EQ(SyncFiles(*folder, {"2026-12-24/1.eml"}), std::vector<int>{0});
  EXPECT_EQ(testsupport::ReadFile(dir.File("moved/2026-12-24/1.eml")), "mail");
  EXPECT_EQ(testsupport::ReadFile(dir.File("moved/index.tsv")), "line\n");
  EXPECT_TRUE(fs::is_empty(path));
}

// A day folder made and checked, then swapped for a link to a private folder elsewhere:
// no write, read, flush or removal of a name in it goes through the link.
TEST(QuarantineFilesTest, ADayFolderSwappedForALinkIsNotEntered) {
  testsupport::TempDir dir;
  std::string why;
  std::unique_ptr<OpenFolder> folder = OpenFolder::Open(dir.File("Quarantine"), &why);
  ASSERT_TRUE(folder) << why;
  ASSERT_TRUE(folder->MakeFolder("2026-12-24", &why)) << why;
  const std::string elsewhere = dir.File("elsewhere");
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  testsupport::WriteFile(elsewhere + "/0.eml", "the user's own");
  fs::remove(dir.File("Quarantine/2026-12-24"));
  fs::create_directory_symlink(elsewhere, dir.File("Quarantine/2026-12-24"));

  EXPECT_FALSE(WriteNewFileUnsynced(*folder, "2026-12-24/1.eml", "mail", &why));
  EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
  std::string bytes;
  EXPECT_FALSE(ReadWholeFile(*folder, "2026-12-24/0.eml", &bytes, nullptr));
  EXPECT_FALSE(folder->PlainFileSize("2026-12-24/0.eml"));
  EXPECT_NE(SyncFiles(*folder, {"2026-12-24/0.eml"}), std::vector<int>{0});
  EXPECT_FALSE(folder->Remove("2026-12-24/0.eml"));
  EXPECT_TRUE(folder->Names("2026-12-24").empty());
  EXPECT_FALSE(folder->MakeFolder("2026-12-24", &why));
  EXPECT_EQ(testsupport::ReadFile(elsewhere + "/0.eml"), "the user's own");
  EXPECT_FALSE(fs::exists(elsewhere + "/1.eml"));
}

// Flushes told in order: each count told covers files that are all flushed, with their
// results final (a missing file's error among them), and the last count is all of them.
TEST(QuarantineFilesTest, FlushesInOrderTellHowManyOfTheFirstAreOnTheDisk) {
  testsupport::TempDir dir;
  std::string why;
  std::unique_ptr<OpenFolder> folder = OpenFolder::Open(dir.File("Quarantine"), &why);
  ASSERT_TRUE(folder) << why;
  ASSERT_TRUE(folder->MakeFolder("2026-12-24", &why)) << why;
  std::vector<std::string> names;
  for (int n = 0; n < 300; ++n) {
    names.push_back("2026-12-24/" + std::to_string(n) + ".eml");
    if (n == 150) continue;  // never written: its flush fails
    ASSERT_TRUE(WriteNewFileUnsynced(*folder, names.back(), "mail " + std::to_string(n), &why))
        << why;
  }
  std::vector<size_t> told;
  int missingSeen = 0;
  const std::vector<int> errors =
      SyncFilesInOrder(*folder, names, [&](size_t count, const std::vector<int>& so) {
        EXPECT_TRUE(told.empty() || count > told.back()) << count;
        told.push_back(count);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(so[i] != 0, i == 150) << i;
        missingSeen = count > 150 ? so[150] : 0;
      });
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), names.size());
  EXPECT_EQ(missingSeen, ENOENT);
  for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i] != 0, i == 150) << i;
  bool nothing = false;
  EXPECT_TRUE(SyncFilesInOrder(*folder, {}, [&](size_t, const std::vector<int>&) {
                nothing = true;
              }).empty());
  EXPECT_FALSE(nothing);
}

TEST(QuarantineFilesTest, FoldersThatAreNotPrivateAndOwnAreRefused) {
  testsupport::TempDir dir;
  const std::string path = dir.File("Quarantine");
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"open to others",
       [&] {
         fs::create_directory(path);
         fs::permissions(path,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       "is open to other users"},
      {"a link to a private folder",
       [&] {
         fs::create_directory(dir.File("elsewhere"));
         fs::permissions(dir.File("elsewhere"), fs::perms::owner_all);
         fs::create_directory_symlink(dir.File("elsewhere"), path);
       },
       "is a link, not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path);
    fs::remove_all(dir.File("elsewhere"));
    c.plant();
    std::string why;
    EXPECT_FALSE(OpenFolder::Open(path, &why));
    EXPECT_NE(why.find("the quarantine cannot be trusted"), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace store::quarantine_files
