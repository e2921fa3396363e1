// The byte stream a mail session talks over. The POP3 and IMAP code sees only this
// interface, so it does not know whether TLS is on or whether the peer is a script.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

enum class ReceiveStatus { Data, Closed, Error, TimedOut };

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::Error;
  size_t length = 0;  // bytes placed in the buffer when status is Data
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Sends every byte; false on an error.
  virtual bool Send(std::string_view bytes) = 0;
  // Waits at most timeoutMs for bytes and takes up to capacity of them.
  virtual ReceiveResult Receive(char* buffer, size_t capacity, int timeoutMs) = 0;
  // Turns the open connection into TLS (STARTTLS); the certificate must be valid for
  // host. false with *why set ("expired", "name mismatch", "untrusted", ...).
  virtual bool StartTls(const std::string& host, std::string* why) = 0;
  virtual void Close() = 0;
};

enum class TlsMode { None, Implicit };

// Resolves host (IPv6 and IPv4, every address in turn), connects within timeoutMs and,
// for Implicit, completes the TLS handshake with a verified certificate. nullptr with
// *error set on failure.
std::unique_ptr<Connection> ConnectTcp(const std::string& host, int port, int timeoutMs,
                                       TlsMode tls, std::string* error);

// How sessions get their connection: ConnectTcp, or a script in tests.
using ConnectionFactory = std::function<std::unique_ptr<Connection>(
    const std::string& host, int port, int timeoutMs, TlsMode tls, std::string* error)>;

}  // namespace engine
