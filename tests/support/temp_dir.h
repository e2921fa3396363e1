// A fresh folder for one test, removed afterwards, and small file helpers.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Points VANTREL_REGISTRY and XDG_RUNTIME_DIR into dir for the rest of the process, so a
// test never touches the user's own hive or hidden windows.
void IsolateEnvironment(const std::string& dir);

}  // namespace testsupport
