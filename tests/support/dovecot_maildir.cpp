// The mailbox side of DovecotServer: delivering into and reading the users' maildirs
// directly, as a local delivery agent would.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/dovecot_server.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

// The part of a maildir file name before its ":2,flags" info.
std::string BaseName(const std::string& name) { return name.substr(0, name.find(':')); }

}  // namespace

std::string DovecotServer::Maildir(const std::string& user) const {
  return dir_ + "/mail/" + user + "/Maildir";
}

void DovecotServer::Deliver(const std::string& user, const std::string& rawMessage) {
  // Dovecot numbers new mail by the time stamp at the front of the file name, so each
  // name gets a strictly later stamp than the one before: numbers follow delivery order.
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
  const std::string temporary = Maildir(user) + "/tmp/" + name;
  WriteFile(temporary, rawMessage);
  if (chown(temporary.c_str(), mailUid_, mailGid_) != 0) perror("chown of a delivered message");
  chmod(temporary.c_str(), 0600);
  // The rename makes the message appear whole; a reader never sees half a file.
  fs::rename(temporary, Maildir(user) + "/new/" + name);
}

std::vector<std::string> DovecotServer::MessageFiles(const std::string& user) const {
  std::vector<std::string> files;
  std::error_code ec;
  for (const char* sub : {"/new", "/cur"}) {
    for (const auto& entry : fs::directory_iterator(Maildir(user) + sub, ec))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return BaseName(fs::path(a).filename()) < BaseName(fs::path(b).filename());
  });
  return files;
}

std::vector<std::string> DovecotServer::Messages(const std::string& user) const {
  std::vector<std::string> texts;
  for (const std::string& file : MessageFiles(user)) texts.push_back(ReadFile(file));
  return texts;
}

std::vector<std::string> DovecotServer::MessageFlags(const std::string& user) const {
  std::vector<std::string> flags;
  for (const std::string& file : MessageFiles(user)) {
    std::string name = fs::path(file).filename();
    size_t info = name.find(":2,");
    flags.push_back(info == std::string::npos ? "" : name.substr(info + 3));
  }
  return flags;
}

void DovecotServer::ClearMailbox(const std::string& user) {
  std::error_code ec;
  for (const char* sub : {"/new", "/cur", "/tmp"}) {
    for (const auto& entry : fs::directory_iterator(Maildir(user) + sub, ec))
      fs::remove(entry.path(), ec);
  }
}

}  // namespace testsupport
