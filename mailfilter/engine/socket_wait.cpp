#include "mailfilter/engine/socket_wait.h"

#include <errno.h>
#include <poll.h>

namespace engine {

Deadline::Deadline(int timeoutMs)
    : bounded_(timeoutMs >= 0),
      end_(std::chrono::steady_clock::now() +
           std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

int Deadline::RemainingMs() const {
  if (!bounded_) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      end_ - std::chrono::steady_clock::now());
  // Round a sub-millisecond rest up, so a wait never spins with a zero time-out early.
  if (left.count() <= 0) return end_ > std::chrono::steady_clock::now() ? 1 : 0;
  return static_cast<int>(left.count());
}

WaitResult WaitForSocket(int fd, short events, const Deadline& deadline) {
  for (;;) {
    int remaining = deadline.RemainingMs();
    if (remaining == 0) return WaitResult::TimedOut;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining);
    if (n > 0) return WaitResult::Ready;
    if (n == 0) continue;  // re-check the clock: poll may wake a little early
    if (errno != EINTR) return WaitResult::Error;
  }
}

}  // namespace engine
