#include "tests/gui/popupshield/test_page_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shieldtest {
namespace {

// The request's path, without its query; empty when no request line came in time.
std::string RequestedPath(int client, int stopFd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, 30000) <= 0 || fds[1].revents != 0) return {};
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    request.append(buffer, static_cast<size_t>(n));
  }
  const size_t start = request.find(' ');
  const size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string target = request.substr(start + 1, end - start - 1);
  return target.substr(0, target.find('?'));
}

void SendAll(int client, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

TestPageServer::TestPageServer(std::map<std::string, std::string> pages)
    : listener_("test page server", 16), pages_(std::move(pages)) {
  for (const auto& [path, page] : pages_) requests_[path] = 0;
  thread_ = std::thread([this] { Serve(); });
}

TestPageServer::~TestPageServer() {
  listener_.Stop();
  thread_.join();
  for (std::thread& client : clients_) client.join();
}

std::string TestPageServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.Port()) + path;
}

int TestPageServer::Requests(const std::string& path) const {
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second.load();
}

// One thread a connection: browsers open connections ahead of the requests they may
// make, and a request must not wait behind such an idle one.
void TestPageServer::Serve() {
  for (int client = listener_.Accept(SOCK_CLOEXEC); client >= 0;
       client = listener_.Accept(SOCK_CLOEXEC)) {
    clients_.emplace_back([this, client] {
      Answer(client);
      ::close(client);
    });
  }
}

void TestPageServer::Answer(int client) {
  const std::string path = RequestedPath(client, listener_.StopFd());
  auto page = pages_.find(path);
  if (page == pages_.end()) {
    SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  ++requests_.at(path);
  SendAll(client,
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
          "Cache-Control: no-store\r\nContent-Length: " +
              std::to_string(page->second.size()) + "\r\nConnection: close\r\n\r\n" + page->second);
}

}  // namespace shieldtest
