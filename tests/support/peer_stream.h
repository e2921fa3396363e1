// One accepted connection of a ScriptedPeer: reads and writes, plain or TLS, each wait
// also woken by the peer's stop descriptor so that a peer can always be torn down.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>

namespace testsupport {

enum class PeerRead { Data, Closed, TimedOut, Stopped, Error };

class PeerStream {
 public:
  PeerStream(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}
  ~PeerStream();
  PeerStream(const PeerStream&) = delete;
  PeerStream& operator=(const PeerStream&) = delete;

  // Server side of a TLS handshake; false when the client refused or broke it.
  bool AcceptTls(SSL_CTX* context, int timeoutMs);
  // Appends whatever arrives within timeoutMs to *out.
  PeerRead Read(std::string* out, int timeoutMs);
  bool Write(std::string_view bytes);
  bool Secure() const { return ssl_ != nullptr; }

 private:
  // Waits for events on fd_; false on time-out, stop or error (*why says which).
  bool Wait(short events, int timeoutMs, PeerRead* why);
  PeerRead ReadTls(std::string* out, int timeoutMs);

  int fd_;
  int stopFd_;
  SSL* ssl_ = nullptr;
};

}  // namespace testsupport
