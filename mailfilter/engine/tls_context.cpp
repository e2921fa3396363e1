#include "mailfilter/engine/tls_context.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace engine {

SSL_CTX* ClientTlsContext() {
  static SSL_CTX* context = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) return;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    // Verification failure aborts the handshake, so no command is ever sent to a server
    // whose certificate was refused.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // Mail servers often hang up without close_notify; POP3 and IMAP have their own end
    // markers, so such an end is an ordinary close rather than an error.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
    context = ctx;
  });
  return context;
}

std::string ExplainVerifyFailure(long verifyResult, const std::string& host) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "certificate is not valid for " + host + " (name mismatch)";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "certificate is not trusted (self-signed or unknown issuer)";
    default:
      return std::string("certificate refused: ") + X509_verify_cert_error_string(verifyResult);
  }
}

std::string TakeTlsErrors(const std::string& fallback) {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? fallback : text;
}

}  // namespace engine
