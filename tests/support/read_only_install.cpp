#include "tests/support/read_only_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/registry.h"
#include "tests/support/daemon_control.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

bool GiveTo(const std::string& path, const LocalUser& user) {
  std::error_code error;
  for (const auto& item : fs::recursive_directory_iterator(path, error))
    if (::lchown(item.path().c_str(), user.uid, user.gid) != 0) return false;
  return !error && ::lchown(path.c_str(), user.uid, user.gid) == 0;
}

bool MakePrivateFolder(const std::string& path) {
  std::error_code error;
  fs::create_directory(path, error);
  if (error) return false;
  fs::permissions(path, fs::perms::owner_all, error);
  return !error;
}

}  // namespace

std::vector<std::string> ReadOnlyInstall::AsUser(const std::string& program,
                                                 const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"--reuid=" + std::to_string(user.uid),
                                  "--regid=" + std::to_string(user.gid), "--clear-groups", program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

void ReadOnlyInstall::MakeWritable() const { ::chmod(install.c_str(), 0700); }

std::optional<ReadOnlyInstall> MakeReadOnlyInstall(const TempDir& dir,
                                                   const std::vector<std::string>& extraFolders,
                                                   std::string* whyNot) {
  std::optional<LocalUser> user = SecondLocalUser(whyNot);
  if (!user) return std::nullopt;
  ReadOnlyInstall made{*user, FindProgram("setpriv"), dir.File("install"),
                       dir.File("hive/registry.db"), dir.File("runtime")};
  if (made.setpriv.empty()) {
    *whyNot = "needs setpriv to run the program as the second user";
    return std::nullopt;
  }
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::create_directory(made.install);
  WriteFile(made.install + "/Settings.ini", "");
  {
    platform::Registry registry(made.hive);
    if (!registry.CreateKey(platform::kProductKey) ||
        !registry.SetString(platform::kProductKey, "Path", made.install)) {
      *whyNot = "the registry hive could not be written";
      return std::nullopt;
    }
  }
  std::vector<std::string> owned = {made.install, dir.File("hive"), made.runtime};
  for (const std::string& name : extraFolders) owned.push_back(dir.File(name));
  for (size_t i = 2; i < owned.size(); ++i) {
    if (!MakePrivateFolder(owned[i])) {
      *whyNot = "the folder " + owned[i] + " could not be made";
      return std::nullopt;
    }
  }
  for (const std::string& path : owned) {
    if (!GiveTo(path, made.user)) {
      *whyNot = "the folder " + path + " could not be given to the second user";
      return std::nullopt;
    }
  }
  ::chmod(made.install.c_str(), 0500);
  return made;
}

}  // namespace testsupport
