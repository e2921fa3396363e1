#include "bench/bare_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace bench {
namespace {

constexpr size_t kReceive = 64 * 1024;

// One connection; every receive takes up to 64 KB into one buffer.
class Wire {
 public:
  explicit Wire(int port) : buffer_(kReceive) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    int one = 1;
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Wire() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return fd_ >= 0; }
  uint64_t Received() const { return received_; }

  bool Send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Up to 64 KB more; empty at the end of the connection.
  std::string_view Receive() {
    ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) return {};
    received_ += static_cast<uint64_t>(n);
    return {buffer_.data(), static_cast<size_t>(n)};
  }

  // One line of a reply (the protocol's own short lines: greeting, status).
  bool ReadLine(std::string* line) {
    line->clear();
    for (;;) {
      size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        line->assign(pending_, 0, lf + 1);
        pending_.erase(0, lf + 1);
        return true;
      }
      std::string_view more = Receive();
      if (more.empty()) return false;
      pending_.append(more);
    }
  }

  // Bytes already taken from the socket but not yet read.
  std::string& Pending() { return pending_; }

 private:
  int fd_ = -1;
  std::vector<char> buffer_;
  std::string pending_;
  uint64_t received_ = 0;
};

// The rest of a RETR reply after its status line, up to LF "." CR LF. Only the new bytes
// and the three before them are searched.
bool SkipToPop3End(Wire& wire) {
  constexpr std::string_view kEnd = "\n.\r\n";
  std::string tail = "\n";  // the status line's own LF may begin the marker
  std::string first = std::move(wire.Pending());
  wire.Pending().clear();
  std::string_view chunk = first;
  for (;;) {
    std::string seam = tail;
    seam.append(chunk.substr(0, 3));
    if (seam.find(kEnd) != std::string::npos || chunk.find(kEnd) != std::string_view::npos)
      return true;
    tail = seam.size() > 3 && chunk.size() < 3 ? seam.substr(seam.size() - 3)
           : chunk.size() >= 3                 ? std::string(chunk.substr(chunk.size() - 3))
                                               : seam;
    chunk = wire.Receive();
    if (chunk.empty()) return false;
  }
}

bool Pop3Ok(Wire& wire, std::string_view command, std::string* line) {
  return wire.Send(command) && wire.ReadLine(line) && line->rfind("+OK", 0) == 0;
}

// A tagged IMAP reply: lines, and literals {n} taken as n bytes without a look inside.
bool SkipImapReply(Wire& wire, const std::string& tag, std::string* text = nullptr) {
  std::string line;
  for (;;) {
    if (!wire.ReadLine(&line)) return false;
    if (text) *text += line;
    if (line.rfind(tag + " ", 0) == 0) return line.compare(tag.size() + 1, 2, "OK") == 0;
    size_t open = line.rfind('{');
    if (open == std::string::npos || line.size() < 3 || line[line.size() - 3] != '}') continue;
    uint64_t left = std::strtoull(line.c_str() + open + 1, nullptr, 10);
    std::string& pending = wire.Pending();
    const size_t now = static_cast<size_t>(std::min<uint64_t>(left, pending.size()));
    pending.erase(0, now);
    left -= now;
    while (left > 0) {
      std::string_view chunk = wire.Receive();
      if (chunk.empty()) return false;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      left -= take;
      if (take < chunk.size()) pending.append(chunk.substr(take));
    }
  }
}

}  // namespace

Download BarePop3Download(int port, const std::string& user, const std::string& password) {
  Download result;
  Wire wire(port);
  std::string line;
  if (!wire.Connected() || !wire.ReadLine(&line) || !Pop3Ok(wire, "USER " + user + "\r\n", &line) ||
      !Pop3Ok(wire, "PASS " + password + "\r\n", &line) || !Pop3Ok(wire, "STAT\r\n", &line)) {
    result.error = "login: " + line;
    return result;
  }
  const int count = std::atoi(line.c_str() + 4);
  for (int n = 1; n <= count; ++n) {
    if (!Pop3Ok(wire, "RETR " + std::to_string(n) + "\r\n", &line) || !SkipToPop3End(wire)) {
      result.error = "RETR " + std::to_string(n) + ": " + line;
      return result;
    }
    ++result.messages;
  }
  Pop3Ok(wire, "QUIT\r\n", &line);
  result.ok = true;
  result.bytes = wire.Received();
  return result;
}

Download BareImapDownload(int port, const std::string& user, const std::string& password) {
  Download result;
  Wire wire(port);
  std::string line, select;
  if (!wire.Connected() || !wire.ReadLine(&line) ||
      !wire.Send("a1 LOGIN " + user + " " + password + "\r\n") || !SkipImapReply(wire, "a1") ||
      !wire.Send("a2 SELECT INBOX\r\n") || !SkipImapReply(wire, "a2", &select)) {
    result.error = "login or select failed";
    return result;
  }
  size_t exists = select.find(" EXISTS");
  size_t star = select.rfind("* ", exists);
  const int count = exists == std::string::npos ? 0 : std::atoi(select.c_str() + star + 2);
  for (int n = 1; n <= count; ++n) {
    if (!wire.Send("a3 FETCH " + std::to_string(n) + " BODY.PEEK[]\r\n") ||
        !SkipImapReply(wire, "a3")) {
      result.error = "FETCH " + std::to_string(n);
      return result;
    }
    ++result.messages;
  }
  wire.Send("a4 LOGOUT\r\n");
  SkipImapReply(wire, "a4");
  result.ok = true;
  result.bytes = wire.Received();
  return result;
}

}  // namespace bench
