#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), mode) == 0) {
      SetOwnFolderMode(part, mode);  // the umask must not widen or narrow it
    } else if (errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SetOwnFolderMode(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool set = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fchmod(fd, mode) == 0;
  ::close(fd);
  return set;
}

bool IsPrivateFolder(const std::string& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *error = "cannot open the folder " + path;
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = path + " is a link, not a folder";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = path + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *error = "the folder " + path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *error = "the folder " + path + " is open to other users";
    return false;
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
