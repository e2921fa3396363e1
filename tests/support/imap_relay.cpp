#include "tests/support/imap_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace testsupport {
namespace {

int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ImapRelay::ImapRelay(int serverPort)
    : serverPort_(serverPort), acceptor_([this] { AcceptLoop(); }) {}

ImapRelay::~ImapRelay() {
  listener_.Stop();
  acceptor_.join();
  // Joined without the lock, which a relay still editing a line takes.
  std::vector<std::thread> relays;
  {
    std::lock_guard lock(mutex_);
    relays.swap(relays_);
  }
  for (std::thread& relay : relays) relay.join();
}

int ImapRelay::AppendUidsHidden() const {
  std::lock_guard lock(mutex_);
  return appendUidsHidden_;
}

void ImapRelay::AcceptLoop() {
  for (;;) {
    const int client = listener_.Accept(SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard lock(mutex_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

std::string ImapRelay::Edited(std::string line) {
  static const std::regex kAppendUid(R"(\[APPENDUID [0-9]+ [0-9:,]+\] ?)", std::regex::icase);
  static const std::regex kCopyUid(R"(\[COPYUID [0-9]+ [0-9:,]+ [0-9:,]+\] ?)", std::regex::icase);
  static const std::regex kUidPlus(R"( UIDPLUS\b)", std::regex::icase);
  std::string edited = std::regex_replace(line, kAppendUid, "");
  if (edited != line) {
    std::lock_guard lock(mutex_);
    ++appendUidsHidden_;
  }
  edited = std::regex_replace(edited, kCopyUid, "");
  return std::regex_replace(edited, kUidPlus, "");
}

// Client bytes go to the server as they come; the server's go to the client a whole line
// at a time, edited.
void ImapRelay::Relay(int client) {
  const int server = ConnectLoopback(serverPort_);
  std::string pending;
  char buffer[16384];
  while (server >= 0) {
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {listener_.StopFd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) break;
    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || !WriteAll(server, std::string(buffer, static_cast<size_t>(n)))) break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      std::string out;
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        out += Edited(pending.substr(0, end + 1));
        pending.erase(0, end + 1);
      }
      if (!WriteAll(client, out)) break;
    }
  }
  if (!pending.empty()) WriteAll(client, pending);
  if (server >= 0) ::close(server);
  ::close(client);
}

}  // namespace testsupport
