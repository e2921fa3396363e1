// Certificates for TLS tests, made at test time: a private certificate authority and
// server certificates that are good, for the wrong name, expired, or self-signed.
#pragma once

#include <string>

namespace testsupport {

struct TestCerts {
  std::string caFile;                         // the authority tests trust (SSL_CERT_FILE)
  std::string goodCert, goodKey;              // "localhost" and 127.0.0.1, signed by the CA
  std::string wrongNameCert, wrongNameKey;    // "wrong.example" only, signed by the CA
  std::string expiredCert, expiredKey;        // "localhost", signed by the CA, ended yesterday
  std::string selfSignedCert, selfSignedKey;  // "localhost", signed by itself
};

// Writes a fresh set of PEM files into dir (which must exist). Throws on failure.
TestCerts MakeTestCerts(const std::string& dir);

// One set per process, in a private temporary folder removed at exit. Every helper that
// needs certificates (DovecotServer, the TLS tests) uses this set, so one trusted CA
// serves the whole process.
const TestCerts& SharedTestCerts();

// Sets SSL_CERT_FILE to the shared CA and returns its path. The engine reads its trusted
// certificates once, at the first TLS connection of the process, so call this before
// any TLS connection is made (doing so again is harmless).
const std::string& TrustTestCa();

}  // namespace testsupport
