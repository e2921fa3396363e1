#include "tests/support/maildir.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

// The part of a file name that names the message: servers append ",key=value" fields and
// the ":2,<flags>" info to the names they have seen.
std::string BaseName(const std::string& name) { return name.substr(0, name.find_first_of(",:")); }

}  // namespace

std::string MaildirDelivery::Deliver(const std::string& maildir, const std::string& text,
                                     bool setOwner, uid_t uid, gid_t gid) {
  timeval now;
  gettimeofday(&now, nullptr);
  long seconds = now.tv_sec, micros = now.tv_usec;
  if (seconds < lastSeconds_ || (seconds == lastSeconds_ && micros <= lastMicros_)) {
    seconds = lastSeconds_;
    micros = lastMicros_ + 1;
    if (micros == 1000000) ++seconds, micros = 0;
  }
  lastSeconds_ = seconds;
  lastMicros_ = micros;
  char name[96];
  snprintf(name, sizeof name, "%ld.M%06ldP%dQ%d.vantrel", seconds, micros,
           static_cast<int>(getpid()), ++deliveries_);
  const std::string temporary = maildir + "/tmp/" + name;
  WriteFile(temporary, text);
  if (setOwner && chown(temporary.c_str(), uid, gid) != 0) perror("chown of a delivered message");
  chmod(temporary.c_str(), 0600);
  // The rename makes the message appear whole; a reader never sees half a file.
  fs::rename(temporary, maildir + "/new/" + name);
  return name;
}

std::vector<std::string> MaildirFiles(const std::string& maildir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const char* sub : {"/new", "/cur"}) {
    for (const auto& entry : fs::directory_iterator(maildir + sub, ec))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return BaseName(fs::path(a).filename()) < BaseName(fs::path(b).filename());
  });
  return files;
}

// The server renames a message as it reads the mailbox (new/ to cur/, or to add a flag),
// and a session it still serves after its client died goes on doing so: a name listed a
// moment ago may be gone when it is read. Such a reading is made again from a new listing.
std::vector<std::string> MaildirTexts(const std::string& maildir) {
  std::vector<std::string> texts;
  for (int attempt = 0; attempt < 100; ++attempt) {
    texts.clear();
    bool whole = true;
    for (const std::string& file : MaildirFiles(maildir)) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        whole = false;
        break;
      }
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (whole) return texts;
    usleep(2000);
  }
  return texts;
}

std::vector<std::string> MaildirFlags(const std::string& maildir) {
  std::vector<std::string> flags;
  for (const std::string& file : MaildirFiles(maildir)) {
    std::string name = fs::path(file).filename();
    size_t info = name.find(":2,");
    flags.push_back(info == std::string::npos ? "" : name.substr(info + 3));
  }
  return flags;
}

std::vector<std::string> MaildirNames(const std::string& maildir) {
  std::vector<std::string> names;
  for (const std::string& file : MaildirFiles(maildir))
    names.push_back(BaseName(fs::path(file).filename()));
  return names;
}

bool RemoveMaildirMessage(const std::string& maildir, const std::string& name) {
  for (const std::string& file : MaildirFiles(maildir))
    if (BaseName(fs::path(file).filename()) == name) return fs::remove(file);
  return false;
}

void ClearMaildir(const std::string& maildir) {
  std::error_code ec;
  for (const char* sub : {"/new", "/cur", "/tmp"}) {
    for (const auto& entry : fs::directory_iterator(maildir + sub, ec))
      fs::remove(entry.path(), ec);
  }
}

}  // namespace testsupport
