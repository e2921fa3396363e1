#include "mailfilter/store/record_compaction.h"

#include <unistd.h>

#include "mailfilter/store/record_lines.h"
#include "platform/fd_io.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"

namespace store::records {
namespace {

// Writes bytes to a new temporary file named after base with exactly mode; *temp says
// which name it took. Never through a link or into a file planted at the name: the
// account file's passwords must not end up where another user can read them.
bool WriteTemporaryCopy(const std::string& base, std::string_view bytes, mode_t mode,
                        std::string* temp) {
  int fd = platform::CreateNewFile(base, mode, temp);
  if (fd < 0) return false;
  bool ok = platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(temp->c_str());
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
  const mode_t bits = mode ? *mode : platform::ReplacementMode(path, 0644);
  std::string temp;
  if (!WriteTemporaryCopy(path + "2", CompactedBytes(bytes, deletionMark), bits, &temp))
    return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  platform::SyncFolder(platform::ParentFolder(path));
  return true;
}

}  // namespace store::records
