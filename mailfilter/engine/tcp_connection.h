// A Connection over a TCP socket, optionally turned into TLS.
//
// The socket stays non-blocking for its whole life and every wait goes through poll(),
// so no call blocks past its time-out, with or without TLS. One thread at a time.
#pragma once

#include <openssl/ssl.h>

#include "mailfilter/engine/connection.h"

namespace engine {

class TcpConnection : public Connection {
 public:
  // Takes a connected non-blocking socket. ioTimeoutMs bounds each Send and the TLS
  // handshake; Receive takes its own time-out. Negative means no bound.
  TcpConnection(int fd, int ioTimeoutMs);
  ~TcpConnection() override;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  bool Send(std::string_view bytes) override;
  // A negative timeoutMs waits without bound; 0 takes only what has already arrived.
  ReceiveResult Receive(char* buffer, size_t capacity, int timeoutMs) override;
  // When the handshake fails the connection is closed: a half-made TLS stream cannot be
  // used again. Called on a closed or already secured connection it only says no.
  bool StartTls(const std::string& host, std::string* why) override;
  void Close() override;

  bool Secure() const { return ssl_ != nullptr; }

 private:
  bool SendPlain(std::string_view bytes);
  bool SendTls(std::string_view bytes);
  ReceiveResult ReceivePlain(char* buffer, size_t capacity, int timeoutMs);
  ReceiveResult ReceiveTls(char* buffer, size_t capacity, int timeoutMs);
  SSL* NewSsl(const std::string& host);
  bool Handshake(SSL* ssl, const std::string& host, std::string* why);

  int fd_;
  int ioTimeoutMs_;
  SSL* ssl_ = nullptr;
};

}  // namespace engine
