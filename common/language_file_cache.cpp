#include "common/language_file_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/profile_file.h"

namespace lang {
namespace {

constexpr long long kNanosPerSecond = 1000000000;
constexpr long long kSettledNanos = kNanosPerSecond;

// What tells one version of a file from the next. An atomic replacement always brings a
// new inode, so an edit within the same clock tick and of the same size is still seen.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtimeSeconds = 0;
  long long mtimeNanos = 0;

  bool operator==(const FileStamp&) const = default;
};

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp = {info.st_dev, info.st_ino, info.st_size, static_cast<long long>(info.st_mtim.tv_sec),
           static_cast<long long>(info.st_mtim.tv_nsec)};
  return true;
}

long long NowNanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * kNanosPerSecond + now.tv_nsec;
}

struct CachedFile {
  FileStamp stamp;
  std::shared_ptr<const platform::ProfileDocument> document;
  long long parsedAt = 0;

  // File times advance in clock ticks of a few milliseconds, so a file rewritten in place
  // with the same size within one tick keeps its stamp. As with any racy stamp, a parse
  // is trusted only once the file's time lies well before it; until then it is re-read.
  bool Matches(const FileStamp& now) const {
    const long long modified = now.mtimeSeconds * kNanosPerSecond + now.mtimeNanos;
    return stamp == now && parsedAt - modified > kSettledNanos;
  }
};

class Cache {
 public:
  // The document for path as it is on disk now; null when the file is missing.
  std::shared_ptr<const platform::ProfileDocument> Document(const std::string& path) {
    FileStamp stamp;
    if (!StampOf(path, stamp)) {
      Forget(path);
      return nullptr;
    }
    {
      std::lock_guard lock(mutex_);
      auto found = files_.find(path);
      if (found != files_.end() && found->second.Matches(stamp)) return found->second.document;
    }
    // Parse outside the lock so that lookups in other files need not wait for it.
    const long long parsedAt = NowNanos();
    auto document =
        std::make_shared<const platform::ProfileDocument>(platform::ProfileDocument::Load(path));
    std::lock_guard lock(mutex_);
    files_[path] = {stamp, document, parsedAt};
    return document;
  }

 private:
  void Forget(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
  }

  std::mutex mutex_;
  std::map<std::string, CachedFile> files_;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

std::string LookUpLanguageFile(const std::string& path, const std::string& section,
                               const std::string& key, const std::string& def, size_t bufferSize) {
  // A missing file answers like an empty one, so the default is cut exactly as a present
  // file without the key would cut it.
  static const platform::ProfileDocument kEmpty{};
  auto document = TheCache().Document(path);
  return (document ? *document : kEmpty).Get(section, key, def, bufferSize);
}

}  // namespace lang
