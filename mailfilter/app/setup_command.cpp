// `mailfilter setup DIR`: the installer's step. It lays out the install folder (an empty
// "Settings.ini", the shipped language files and flag pictures) and registers the folder
// and the language under the product key, where start-up and the popup shield look.
//
// Running it again on an installed folder changes no data file: whatever exists stays,
// only what is missing is added, and a language the user already chose is kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "mailfilter/app/commands.h"
#include "platform/atomic_file.h"
#include "platform/private_folder.h"
#include "platform/registry.h"

namespace app {
namespace fs = std::filesystem;
namespace {

// "Path" is read into a 255-byte buffer at start-up: a longer folder would install
// cleanly and then refuse to start.
constexpr size_t kPathBuffer = 255;
constexpr const char* kDefaultLanguage = "English";

void Fail(const std::string& message) {
  std::fprintf(stderr, "mailfilter setup: %s\n", message.c_str());
}

// DIR made absolute, without "." or ".." parts and without a trailing slash, because
// every file name is appended to it after a "/".
std::string InstallFolderOf(const std::string& argument) {
  std::error_code ec;
  std::string folder = fs::absolute(argument, ec).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::optional<fs::path> ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

// The shipped resources: $VANTREL_RESOURCES, the installed share folder beside the
// program, or the source tree this program was built from.
std::optional<fs::path> FindResources() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("VANTREL_RESOURCES"); env && *env) candidates.push_back(env);
  if (auto exe = ExecutableFolder()) candidates.push_back(*exe / ".." / "share" / "vantrel");
#ifdef VANTREL_SOURCE_RESOURCES
  candidates.push_back(VANTREL_SOURCE_RESOURCES);
#endif
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::is_directory(candidate / "Language", ec)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  bytes = out.str();
  return !in.bad();
}

// The widest bits a shared folder gets: whatever the umask, nobody else may write to a
// folder whose files the programs open (a umask of 000 would give 0777).
constexpr mode_t kSharedFolderMode = 0755;
// The install folder holds the accounts, the history and the quarantine.
constexpr mode_t kInstallFolderMode = 0700;

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Makes folder and its missing parents. A folder made here gets mode narrowed by the
// umask (its parents kSharedFolderMode so narrowed); folders that exist keep their bits.
bool MakeFolder(const fs::path& folder, mode_t mode = kSharedFolderMode) {
  std::error_code ec;
  const mode_t mask = Umask();
  fs::path part;
  for (const fs::path& piece : folder) {
    part /= piece;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    const mode_t bits = (part == folder ? mode : kSharedFolderMode) & ~mask;
    if (::mkdir(part.c_str(), bits) == 0) {
      // mkdir's bits went through the umask once already. Only the folder made here is
      // changed: a name that was there already (a link to a file, say) keeps its bits.
      platform::SetOwnFolderMode(part, bits);
    } else if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      break;
    }
  }
  if (ec || !fs::is_directory(folder, ec)) {
    Fail("cannot create the folder " + folder.string() + ": " +
         (ec ? ec.message() : "a file of that name is in the way"));
    return false;
  }
  return true;
}

// Copies every file of from ending in extension into to, leaving files that are already
// there alone (the user may have edited a language file).
bool CopyMissing(const fs::path& from, const fs::path& to, const std::string& extension) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return true;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != extension) continue;
    const fs::path target = to / entry.path().filename();
    if (fs::exists(target, ec)) {
      std::printf("kept %s\n", target.c_str());
      continue;
    }
    std::string bytes;
    if (!ReadWhole(entry.path(), bytes) || !platform::ReplaceFileAtomically(target, bytes)) {
      Fail("cannot copy " + entry.path().string() + " to " + target.string());
      return false;
    }
    std::printf("installed %s\n", target.c_str());
  }
  if (ec) {
    Fail("cannot read the folder " + from.string() + ": " + ec.message());
    return false;
  }
  return true;
}

bool MakeSettingsFile(const fs::path& folder) {
  const fs::path settings = folder / "Settings.ini";
  std::error_code ec;
  if (fs::exists(settings, ec)) {
    std::printf("kept %s\n", settings.c_str());
    return true;
  }
  if (!platform::ReplaceFileAtomically(settings, "")) {
    Fail("cannot create " + settings.string());
    return false;
  }
  std::printf("created %s\n", settings.c_str());
  return true;
}

bool Register(const std::string& folder) {
  platform::Registry registry;
  const std::string key = platform::kProductKey;
  if (!registry.CreateKey(key) || !registry.SetString(key, "Path", folder)) {
    Fail("cannot write the registry hive " + registry.HivePath());
    return false;
  }
  std::printf("registered Path = %s\n", folder.c_str());
  auto language = registry.QueryString(key, "Language", kPathBuffer);
  if (language && !language->empty()) {
    std::printf("kept Language = %s\n", language->c_str());
    return true;
  }
  if (!registry.SetString(key, "Language", kDefaultLanguage)) {
    Fail("cannot write the registry hive " + registry.HivePath());
    return false;
  }
  std::printf("registered Language = %s\n", kDefaultLanguage);
  return true;
}

}  // namespace

int RunSetupCommand(int argc, char** argv) {
  if (argc != 3 || argv[2][0] == '\0') {
    std::fputs("Usage: mailfilter setup DIR\n", stderr);
    return 2;
  }
  const std::string folder = InstallFolderOf(argv[2]);
  if (folder.size() + 1 > kPathBuffer) {
    Fail("the folder name " + folder + " is too long (at most " + std::to_string(kPathBuffer - 1) +
         " bytes)");
    return 1;
  }
  const auto resources = FindResources();
  if (!resources) {
    Fail("cannot find the shipped language files; set VANTREL_RESOURCES to the resources folder");
    return 1;
  }
  const fs::path root = folder;
  bool ok = MakeFolder(root, kInstallFolderMode) && MakeSettingsFile(root) &&
            MakeFolder(root / "Language") &&
            CopyMissing(*resources / "Language", root / "Language", ".ini") &&
            MakeFolder(root / "Flags") &&
            CopyMissing(*resources / "Flags", root / "Flags", ".bmp") && Register(folder);
  if (!ok) return 1;
  std::printf("installed the mail filter in %s\n", folder.c_str());
  return 0;
}

}  // namespace app
