#include "platform/atomic_file.h"

#include "platform/durable_file.h"

namespace platform {

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  DurableFile file(path, DurableFile::Mode::Replace, mode);
  return file.Write(bytes) && file.Commit();
}

bool AppendAndSync(const std::string& path, std::string_view bytes, mode_t mode) {
  DurableFile file(path, DurableFile::Mode::Append, mode);
  return file.Write(bytes) && file.Commit();
}

}  // namespace platform
