// The process's one TLS client context and the plain-words reasons for refusing a server.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace engine {

// Created on first use and shared by every connection. TLS 1.2 or newer, the peer's
// certificate verified against the system's trusted certificates. Those are read once,
// at that first use, so SSL_CERT_FILE / SSL_CERT_DIR must be set before it. nullptr
// only when OpenSSL itself cannot make a context.
SSL_CTX* ClientTlsContext();

// Why the certificate of host was refused, from SSL_get_verify_result().
std::string ExplainVerifyFailure(long verifyResult, const std::string& host);

// OpenSSL's error queue as one line (emptied), or fallback when it holds nothing.
std::string TakeTlsErrors(const std::string& fallback);

}  // namespace engine
