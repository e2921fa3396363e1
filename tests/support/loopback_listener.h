// The listening end of a loopback test server: a socket on 127.0.0.1 at a free port, and
// the stop descriptor that wakes the serving thread's every wait (pass StopFd() to each
// PeerStream), so that the server can be torn down whatever it is waiting for.
#pragma once

namespace testsupport {

class LoopbackListener {
 public:
  // Throws std::runtime_error when it cannot listen; owner names the server in the message.
  LoopbackListener(const char* owner, int backlog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const { return port_; }
  int StopFd() const { return stopPipe_[0]; }
  // Waits for the next client; -1 once Stop() has been called.
  int Accept(int flags);
  // Wakes Accept and every wait on StopFd(), for good.
  void Stop();

 private:
  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
};

}  // namespace testsupport
