#include "mailfilter/signin/loopback_redirect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "mailfilter/signin/oauth_provider.h"

namespace signin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxRequest = 16 * 1024;  // a redirect's query is far shorter

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The request head, up to the blank line; nullopt on time-out, close or an oversized head.
std::optional<std::string> ReadHead(int fd, Clock::time_point deadline) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int left = MsLeft(deadline);
    if (left == 0 || ::poll(&p, 1, left) <= 0) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<size_t>(got));
    if (head.size() > kMaxRequest) return std::nullopt;
  }
  return head;
}

void Answer(int fd, const char* status, const std::string& text) {
  std::string body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Mail filter sign-in"
      "</title></head><body><p>" +
      text + "</p></body></html>";
  std::string reply = std::string("HTTP/1.1 ") + status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store"
                      "\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

std::map<std::string, std::string> ParseQuery(const std::string& query) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    size_t eq = pair.find('=');
    if (!pair.empty()) {
      std::string key = FormUnescape(pair.substr(0, eq));
      // A repeated parameter is suspect; the first one counts (emplace keeps it).
      values.emplace(key, eq == std::string::npos ? "" : FormUnescape(pair.substr(eq + 1)));
    }
    at = end + 1;
  }
  return values;
}

// Constant-time comparison: the state is a secret of this sign-in.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

LoopbackRedirect::LoopbackRedirect() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    problem_ = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

LoopbackRedirect::~LoopbackRedirect() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackRedirect::RedirectUri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

RedirectResult LoopbackRedirect::Wait(const std::string& expectedState, int timeoutMs,
                                      const std::atomic<bool>* cancel) {
  RedirectResult result;
  if (fd_ < 0) {
    result.error = problem_;
    return result;
  }
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int left = MsLeft(deadline);
    if (cancel != nullptr && cancel->load()) {
      result.error = "the sign-in was cancelled";
      return result;
    }
    if (left == 0) {
      result.error = "the sign-in was not completed in the browser in time";
      return result;
    }
    if (::poll(&p, 1, std::min(left, 200)) <= 0) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // One slow or silent connection must not use up the whole sign-in.
    Clock::time_point requestDeadline = std::min(deadline, Clock::now() + std::chrono::seconds(10));
    std::optional<std::string> head = ReadHead(client, requestDeadline);
    std::string target;
    if (head && head->rfind("GET ", 0) == 0) {
      size_t end = head->find(' ', 4);
      if (end != std::string::npos) target = head->substr(4, end - 4);
    }
    std::string path = target.substr(0, target.find('?'));
    if (path != "/") {
      if (head) Answer(client, "404 Not Found", "Not found.");
      ::close(client);
      continue;
    }
    std::string query =
        target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    std::map<std::string, std::string> values = ParseQuery(query);
    if (!SameText(values["state"], expectedState) || expectedState.empty()) {
      result.error = "the browser's answer did not belong to this sign-in (state mismatch)";
    } else if (values.count("error") != 0) {
      result.error = "the provider refused the sign-in: " + values["error"];
      if (!values["error_description"].empty())
        result.error += " (" + values["error_description"] + ")";
    } else if (values["code"].empty()) {
      result.error = "the provider's answer held no authorization code";
    } else {
      result.ok = true;
      result.code = values["code"];
    }
    Answer(client, result.ok ? "200 OK" : "400 Bad Request",
           result.ok ? "Signed in. You can close this window and return to the mail filter."
                     : "The sign-in did not succeed. You can close this window.");
    ::close(client);
    return result;
  }
}

}  // namespace signin
