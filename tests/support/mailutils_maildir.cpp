// The mailbox side of MailutilsServer: delivering into and reading the users' maildir
// INBOX directly, as a local delivery agent would.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/mailutils_server.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

// The part of a maildir file name that names the message: mailutils appends
// ",a=O,u=<uid>" and the ":2,<flags>" info to the names it has seen.
std::string BaseName(const std::string& name) { return name.substr(0, name.find_first_of(",:")); }

// mailutils serves a file of CR LF lines as an empty message, so files hold LF lines
// and the server adds the CR on the wire.
std::string WithLfLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::string MailutilsServer::Inbox(const std::string& user) const {
  return dir_ + "/home/" + user + "/INBOX";
}

void MailutilsServer::Deliver(const std::string& user, const std::string& rawMessage) {
  // The server numbers messages in the order of their names, so each name gets a
  // strictly later time stamp than the one before: numbers follow delivery order.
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
  const std::string temporary = Inbox(user) + "/tmp/" + name;
  WriteFile(temporary, WithLfLineEnds(rawMessage));
  chmod(temporary.c_str(), 0600);
  // The rename makes the message appear whole; a session never sees half a file.
  fs::rename(temporary, Inbox(user) + "/new/" + name);
}

std::vector<std::string> MailutilsServer::MessageFiles(const std::string& user) const {
  std::vector<std::string> files;
  std::error_code ec;
  for (const char* sub : {"/new", "/cur"}) {
    for (const auto& entry : fs::directory_iterator(Inbox(user) + sub, ec))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return BaseName(fs::path(a).filename()) < BaseName(fs::path(b).filename());
  });
  return files;
}

std::vector<std::string> MailutilsServer::Messages(const std::string& user) const {
  std::vector<std::string> texts;
  for (const std::string& file : MessageFiles(user)) texts.push_back(ReadFile(file));
  return texts;
}

std::vector<std::string> MailutilsServer::MessageFlags(const std::string& user) const {
  std::vector<std::string> flags;
  for (const std::string& file : MessageFiles(user)) {
    std::string name = fs::path(file).filename();
    size_t info = name.find(":2,");
    flags.push_back(info == std::string::npos ? "" : name.substr(info + 3));
  }
  return flags;
}

void MailutilsServer::ClearMailbox(const std::string& user) {
  std::error_code ec;
  for (const char* sub : {"/new", "/cur", "/tmp"}) {
    for (const auto& entry : fs::directory_iterator(Inbox(user) + sub, ec))
      fs::remove(entry.path(), ec);
  }
}

}  // namespace testsupport
