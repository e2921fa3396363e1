// The spool a check puts the texts in that it has no room to hold: what goes in comes
// back byte for byte, the file is its owner's alone, no name of it is ever seen in the
// folder, and nothing of it is left once its last piece is let go.
#include "platform/spool_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(SpoolFileTest, PiecesComeBackAsTheyWentInAndTheFileIsPrivateAndNameless) {
  testsupport::TempDir dir;
  const mode_t umask = ::umask(0);  // the widest umask: the spool is 0600 all the same
  std::shared_ptr<platform::SpoolFile> spool = platform::SpoolFile::Create(dir.Path());
  ::umask(umask);
  ASSERT_TRUE(spool) << std::strerror(errno);

  const std::vector<std::string> texts = {"From: a@example.org\r\n\r\nfirst\r\n", "",
                                          std::string(700 * 1024, 'x') + "end",
                                          std::string("\0binary\0", 8)};
  std::vector<platform::SpoolPiece> pieces(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(platform::SpoolFile::Append(spool, texts[i], &pieces[i]));
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string back = "left over";
    ASSERT_TRUE(pieces[i].Read(&back));
    EXPECT_EQ(back, texts[i]) << i;
  }

  // A copy written from a piece, a stretch at a time, is the piece.
  const std::string copyPath = dir.File("copy");
  const int copy = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(copy, 0);
  ASSERT_TRUE(pieces[2].CopyTo(copy));
  ::close(copy);
  EXPECT_EQ(testsupport::ReadFile(copyPath), texts[2]);
  fs::remove(copyPath);

  struct stat st {};
  ASSERT_EQ(::fstat(spool->Fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_nlink, 0u) << "the spool has a name someone could open it by";
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);

  // The pieces keep the file open; the last one to go closes it.
  const int fd = spool->Fd();
  spool.reset();
  EXPECT_TRUE(IsOpen(fd));
  std::string back;
  ASSERT_TRUE(pieces[0].Read(&back));
  EXPECT_EQ(back, texts[0]);
  pieces.clear();
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(SpoolFileTest, NoSpoolThroughALinkOrInAFolderThatIsNotThere) {
  testsupport::TempDir dir;
  fs::create_directory(dir.File("real"));
  fs::create_directory_symlink(dir.File("real"), dir.File("link"));
  EXPECT_FALSE(platform::SpoolFile::Create(dir.File("link")));
  EXPECT_EQ(EntriesIn(dir.File("real")), 0u);
  EXPECT_FALSE(platform::SpoolFile::Create(dir.File("missing")));
  EXPECT_FALSE(platform::SpoolPiece{}.Read(nullptr));
}

}  // namespace
