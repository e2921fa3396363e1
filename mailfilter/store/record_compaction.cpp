#include "mailfilter/store/record_compaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mailfilter/store/record_lines.h"
#include "platform/fd_io.h"
#include "platform/private_folder.h"

namespace store::records {
namespace {

// Writes bytes to temp (replacing whatever regular file is there) with exactly mode.
// O_NOFOLLOW: the account file's passwords must not be written through a link planted
// at the temporary name.
bool WriteTemporaryCopy(const std::string& temp, std::string_view bytes, mode_t mode) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // A leftover copy keeps its old bits through O_CREAT, and the umask narrows new ones.
  bool ok = ::fchmod(fd, mode) == 0 && platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string CompactedBytes(std::string_view bytes, std::string_view deletionMark) {
  std::string out;
  out.reserve(bytes.size() + 2);
  ForEachLine(bytes, [&](int64_t, std::string_view line) {
    if (StartsWith(line, deletionMark)) return;
    size_t cr = line.find('\r');
    if (cr == std::string_view::npos) {
      out.append(line);
    } else {
      out.append(line.substr(0, cr));
      out.append(line.substr(cr + 1));
    }
    out.append("\r\n");
  });
  return out;
}

bool CompactFile(const std::string& path, std::string_view deletionMark,
                 std::optional<mode_t> mode) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  struct stat st {};
  mode_t bits = mode ? *mode : (::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644);
  const std::string temp = path + "2";
  if (!WriteTemporaryCopy(temp, CompactedBytes(bytes, deletionMark), bits)) return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  platform::SyncFolder(platform::ParentFolder(path));
  return true;
}

}  // namespace store::records
