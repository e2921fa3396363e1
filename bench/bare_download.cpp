#include "bench/bare_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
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

  // Safe beside Receive on another thread: a socket sends and receives on its own.
  bool Send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Up to 64 KB more, appended to Pending(); false at the end of the connection.
  bool ReceiveMore() {
    ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    if (n <= 0) return false;
    received_ += static_cast<uint64_t>(n);
    pending_.append(buffer_.data(), static_cast<size_t>(n));
    return true;
  }

  // One line of a reply (the protocol's own short lines: greeting, status).
  bool ReadLine(std::string* line) {
    line->clear();
    for (size_t from = 0;;) {
      size_t lf = pending_.find('\n', from);
      if (lf != std::string::npos) {
        line->assign(pending_, 0, lf + 1);
        pending_.erase(0, lf + 1);
        return true;
      }
      from = pending_.size();
      if (!ReceiveMore()) return false;
    }
  }

  // Bytes taken from the socket but not yet read.
  std::string& Pending() { return pending_; }

 private:
  int fd_ = -1;
  std::vector<char> buffer_;
  std::string pending_;
  uint64_t received_ = 0;
};

// The rest of a RETR reply after its status line, up to LF "." CR LF; what follows it (the
// next reply, sent ahead) stays pending. Each byte is searched once, and what lies before
// the last three bytes searched is let go.
bool SkipToPop3End(Wire& wire) {
  constexpr std::string_view kEnd = "\n.\r\n";
  std::string& pending = wire.Pending();
  // The status line's own LF may begin the marker: an empty message.
  bool atStart = true;
  for (;;) {
    if (atStart && pending.size() >= 3) {
      if (pending.compare(0, 3, ".\r\n") == 0) {
        pending.erase(0, 3);
        return true;
      }
      atStart = false;
    }
    if (!atStart) {
      size_t at = pending.find(kEnd);
      if (at != std::string::npos) {
        pending.erase(0, at + kEnd.size());
        return true;
      }
      // A marker may begin in the last three bytes.
      if (pending.size() > 3) pending.erase(0, pending.size() - 3);
    }
    if (!wire.ReceiveMore()) return false;
  }
}

bool Pop3Ok(Wire& wire, std::string_view command, std::string* line) {
  return wire.Send(command) && wire.ReadLine(line) && line->rfind("+OK", 0) == 0;
}

// A tagged IMAP reply: lines, and literals {n} taken as n bytes without a look inside.
// *literals counts the literals it let go.
bool SkipImapReply(Wire& wire, const std::string& tag, std::string* text = nullptr,
                   int* literals = nullptr) {
  std::string line;
  for (;;) {
    if (!wire.ReadLine(&line)) return false;
    if (text) *text += line;
    if (line.rfind(tag + " ", 0) == 0) return line.compare(tag.size() + 1, 2, "OK") == 0;
    size_t open = line.rfind('{');
    if (open == std::string::npos || line.size() < 3 || line[line.size() - 3] != '}') continue;
    if (literals) ++*literals;
    uint64_t left = std::strtoull(line.c_str() + open + 1, nullptr, 10);
    std::string& pending = wire.Pending();
    for (;;) {
      const size_t now = static_cast<size_t>(std::min<uint64_t>(left, pending.size()));
      pending.erase(0, now);
      left -= now;
      if (left == 0) break;
      if (!wire.ReceiveMore()) return false;
    }
  }
}

}  // namespace

// Every RETR goes out at once, from a thread of its own, while the replies are read: the
// server is never kept waiting for a command (RFC 2449 section 6.6, PIPELINING).
Download BarePop3Download(int port, const std::string& user, const std::string& password) {
  Download result;
  Wire wire(port);
  std::string line, capa;
  if (!wire.Connected() || !wire.ReadLine(&line) || !Pop3Ok(wire, "USER " + user + "\r\n", &line) ||
      !Pop3Ok(wire, "PASS " + password + "\r\n", &line) || !Pop3Ok(wire, "CAPA\r\n", &line)) {
    result.error = "login: " + line;
    return result;
  }
  while (wire.ReadLine(&line) && line != ".\r\n") capa += line;
  if (capa.find("PIPELINING") == std::string::npos) {
    result.error = "the server does not offer PIPELINING";
    return result;
  }
  if (!Pop3Ok(wire, "STAT\r\n", &line)) {
    result.error = "STAT: " + line;
    return result;
  }
  const int count = std::atoi(line.c_str() + 4);
  std::atomic<bool> sent{true};
  std::thread sender([&wire, &sent, count] {
    std::string commands;
    for (int n = 1; n <= count; ++n) {
      commands += "RETR " + std::to_string(n) + "\r\n";
      if (commands.size() >= 4096 || n == count) {
        if (!wire.Send(commands)) {
          sent = false;
          return;
        }
        commands.clear();
      }
    }
  });
  for (int n = 1; n <= count; ++n) {
    if (!wire.ReadLine(&line) || line.rfind("+OK", 0) != 0 || !SkipToPop3End(wire)) {
      result.error = "RETR " + std::to_string(n) + ": " + line;
      break;
    }
    ++result.messages;
  }
  sender.join();
  if (result.messages != count) return result;
  if (!sent) {
    result.error = "send failed";
    return result;
  }
  Pop3Ok(wire, "QUIT\r\n", &line);
  result.ok = true;
  result.bytes = wire.Received();
  return result;
}

// One UID FETCH of every message, BODY.PEEK[] alone: one command, one tag.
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
  if (!wire.Send("a3 UID FETCH 1:* (BODY.PEEK[])\r\n") ||
      !SkipImapReply(wire, "a3", nullptr, &result.messages)) {
    result.error = "UID FETCH 1:*";
    return result;
  }
  wire.Send("a4 LOGOUT\r\n");
  SkipImapReply(wire, "a4");
  result.ok = true;
  result.bytes = wire.Received();
  return result;
}

}  // namespace bench
