// Waiting on one socket with an overall deadline, shared by connect, send, receive and the
// TLS handshake so that every blocking step of a connection honours the same time-out.
#pragma once

#include <chrono>

namespace engine {

class Deadline {
 public:
  // A negative timeoutMs means no bound at all.
  explicit Deadline(int timeoutMs);
  // Milliseconds left (0 once passed), or -1 when unbounded: ready for poll().
  int RemainingMs() const;
  bool Passed() const { return RemainingMs() == 0; }

 private:
  bool bounded_;
  std::chrono::steady_clock::time_point end_;
};

enum class WaitResult { Ready, TimedOut, Error };

// Waits until fd is ready for events (POLLIN/POLLOUT) or the deadline passes. Hang-ups and
// socket errors count as Ready so that the following read or write reports them.
WaitResult WaitForSocket(int fd, short events, const Deadline& deadline);

}  // namespace engine
