// The redirect end of a browser sign-in (RFC 8252 7.3): a listener on 127.0.0.1 at a port
// the system picks, which takes the one request the provider's redirect makes the browser
// send, checks its state against the one this sign-in sent, and answers with a short page.
#pragma once

#include <atomic>
#include <string>

namespace signin {

struct RedirectResult {
  bool ok = false;
  std::string code;   // when ok
  std::string error;  // when not: what the provider said, a state mismatch, or the time-out
};

class LoopbackRedirect {
 public:
  // Listens at once; Listening() is false (and Problem() says why) when it cannot.
  LoopbackRedirect();
  ~LoopbackRedirect();
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  bool Listening() const { return fd_ >= 0; }
  const std::string& Problem() const { return problem_; }
  int Port() const { return port_; }
  // "http://127.0.0.1:PORT/", registered with the provider as a loopback redirect.
  std::string RedirectUri() const;

  // Waits at most timeoutMs for the redirect. Requests for other paths (a browser's icon)
  // get 404 and do not end the wait; the first request for the redirect path does, also
  // when its state is wrong, so a forged request cannot be followed by a second try.
  // cancel (when given) ends the wait within a fifth of a second once it turns true.
  RedirectResult Wait(const std::string& expectedState, int timeoutMs,
                      const std::atomic<bool>* cancel = nullptr);

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string problem_;
};

}  // namespace signin
