// The TLS half of TcpConnection: handshake with certificate checks, and TLS reads and
// writes that wait through poll() like the plain ones.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <climits>

#include "mailfilter/engine/socket_bio.h"
#include "mailfilter/engine/socket_wait.h"
#include "mailfilter/engine/tcp_connection.h"
#include "mailfilter/engine/tls_context.h"

namespace engine {
namespace {

bool IsIpLiteral(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Turns a WANT_READ / WANT_WRITE into a wait; anything else is not a retry.
WaitResult WaitForTls(int fd, int sslError, const Deadline& deadline) {
  if (sslError == SSL_ERROR_WANT_READ) return WaitForSocket(fd, POLLIN, deadline);
  if (sslError == SSL_ERROR_WANT_WRITE) return WaitForSocket(fd, POLLOUT, deadline);
  return WaitResult::Error;
}

int ClampToInt(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

bool TcpConnection::StartTls(const std::string& host, std::string* why) {
  std::string reason;
  // A closed or already secured connection is refused as it is, not torn down.
  if (fd_ < 0 || ssl_ != nullptr) {
    if (why != nullptr) *why = fd_ < 0 ? "the connection is closed" : "TLS is already on";
    return false;
  }
  if (host.empty()) {
    reason = "no server name to check the certificate against";
  } else if (SSL* ssl = NewSsl(host); ssl == nullptr) {
    reason = TakeTlsErrors("cannot set up TLS");
  } else if (Handshake(ssl, host, &reason)) {
    ssl_ = ssl;
    return true;
  } else {
    SSL_free(ssl);
  }
  // Refused or broken mid-way: nothing more may go over this socket.
  Close();
  if (why != nullptr) *why = reason;
  return false;
}

SSL* TcpConnection::NewSsl(const std::string& host) {
  SSL_CTX* context = ClientTlsContext();
  if (context == nullptr) return nullptr;
  SSL* ssl = SSL_new(context);
  BIO* bio = ssl != nullptr ? NewSocketBio(fd_) : nullptr;
  if (bio == nullptr) {
    SSL_free(ssl);
    return nullptr;
  }
  SSL_set_bio(ssl, bio, bio);
  bool named;
  if (IsIpLiteral(host)) {
    // No SNI for an address (RFC 6066 forbids it); check it against the IP entries instead.
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  } else {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named =
        SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
  }
  if (!named) {
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

bool TcpConnection::Handshake(SSL* ssl, const std::string& host, std::string* why) {
  Deadline deadline(ioTimeoutMs_);
  for (;;) {
    ERR_clear_error();
    int result = SSL_connect(ssl);
    if (result == 1) return true;
    int error = SSL_get_error(ssl, result);
    WaitResult wait = WaitForTls(fd_, error, deadline);
    if (wait == WaitResult::Ready) continue;
    if (wait == WaitResult::TimedOut) {
      *why = "timed out during the TLS handshake";
    } else if (long verify = SSL_get_verify_result(ssl); verify != X509_V_OK) {
      *why = ExplainVerifyFailure(verify, host);
    } else {
      *why = "TLS handshake failed: " + TakeTlsErrors("the server closed the connection");
    }
    ERR_clear_error();
    return false;
  }
}

bool TcpConnection::SendTls(std::string_view bytes) {
  Deadline deadline(ioTimeoutMs_);
  size_t sent = 0;
  while (sent < bytes.size()) {
    ERR_clear_error();
    // A retry after WANT_* repeats the same buffer and length, as OpenSSL requires.
    int n = SSL_write(ssl_, bytes.data() + sent, ClampToInt(bytes.size() - sent));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      deadline = Deadline(ioTimeoutMs_);
      continue;
    }
    if (WaitForTls(fd_, SSL_get_error(ssl_, n), deadline) != WaitResult::Ready) return false;
  }
  return true;
}

ReceiveResult TcpConnection::ReceiveTls(char* buffer, size_t capacity, int timeoutMs) {
  Deadline deadline(timeoutMs);
  for (;;) {
    // SSL_read first: a record may already sit decrypted in OpenSSL's buffer
    // (SSL_pending), and the socket would then never become readable for it.
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, ClampToInt(capacity));
    if (n > 0) return {ReceiveStatus::Data, static_cast<size_t>(n)};
    int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_ZERO_RETURN) return {ReceiveStatus::Closed, 0};
    if (error == SSL_ERROR_SYSCALL && n == 0 && ERR_peek_error() == 0)
      return {ReceiveStatus::Closed, 0};
    switch (WaitForTls(fd_, error, deadline)) {
      case WaitResult::Ready:
        continue;
      case WaitResult::TimedOut:
        return {ReceiveStatus::TimedOut, 0};
      case WaitResult::Error:
        ERR_clear_error();
        return {ReceiveStatus::Error, 0};
    }
  }
}

}  // namespace engine
