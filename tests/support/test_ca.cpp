#include "tests/support/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kDay = 24 * 60 * 60;

struct CertSpec {
  std::string commonName;
  std::string altNames;  // subjectAltName in OpenSSL's config syntax, empty for none
  bool authority = false;
  long startDays = -1;  // relative to now
  long endDays = 365;
};

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

Key NewKey() {
  // P-256 is generated in well under a millisecond, unlike RSA.
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  Check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
  X509_EXTENSION_free(ext);
}

void AddExtensions(X509* cert, X509* issuer, const CertSpec& wanted) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  AddExtension(cert, &ctx, NID_basic_constraints,
               wanted.authority ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(cert, &ctx, NID_key_usage,
               wanted.authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  AddExtension(cert, &ctx, NID_subject_key_identifier, "hash");
  if (!wanted.authority) AddExtension(cert, &ctx, NID_ext_key_usage, "serverAuth");
  if (!wanted.altNames.empty()) AddExtension(cert, &ctx, NID_subject_alt_name, wanted.altNames);
}

// issuer/issuerKey null: the certificate signs itself.
Cert MakeCert(const CertSpec& wanted, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
  static std::atomic<long> serial{1000};
  Cert cert(X509_new(), X509_free);
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), wanted.startDays * kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), wanted.endDays * kDay);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Vantrel Tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(wanted.commonName.c_str()), -1,
                             -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  X509_set_pubkey(cert.get(), key);
  AddExtensions(cert.get(), signer, wanted);
  Check(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = fopen(path.c_str(), "w");
  Check(file != nullptr, "opening a PEM file");
  bool ok = cert != nullptr
                ? PEM_write_X509(file, cert) == 1
                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  ok = fclose(file) == 0 && ok;
  Check(ok, "writing a PEM file");
  if (cert == nullptr) chmod(path.c_str(), 0600);
}

// Makes one server certificate and its key as dir/<stem>.pem and dir/<stem>.key.
void MakeServerPair(const std::string& dir, const std::string& stem, const CertSpec& wanted,
                    X509* caCert, EVP_PKEY* caKey, std::string* certFile, std::string* keyFile) {
  Key key = NewKey();
  Cert cert = MakeCert(wanted, key.get(), caCert, caKey);
  *certFile = dir + "/" + stem + ".pem";
  *keyFile = dir + "/" + stem + ".key";
  WritePem(*certFile, cert.get(), nullptr);
  WritePem(*keyFile, nullptr, key.get());
}

class SharedFolder {
 public:
  SharedFolder() {
    std::string pattern = "/tmp/vtc-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // Dovecot reads the key as root but its unprivileged helpers may look at the folder.
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
    certs_ = MakeTestCerts(path_);
  }
  ~SharedFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const TestCerts& Certs() const { return certs_; }

 private:
  std::string path_;
  TestCerts certs_;
};

}  // namespace

TestCerts MakeTestCerts(const std::string& dir) {
  const std::string local = "DNS:localhost,IP:127.0.0.1";
  TestCerts certs;
  Key caKey = NewKey();
  Cert ca = MakeCert({"Vantrel Test CA", "", true, -1, 3650}, caKey.get(), nullptr, nullptr);
  certs.caFile = dir + "/ca.pem";
  WritePem(certs.caFile, ca.get(), nullptr);
  MakeServerPair(dir, "good", {"localhost", local}, ca.get(), caKey.get(), &certs.goodCert,
                 &certs.goodKey);
  MakeServerPair(dir, "wrong-name", {"wrong.example", "DNS:wrong.example"}, ca.get(), caKey.get(),
                 &certs.wrongNameCert, &certs.wrongNameKey);
  MakeServerPair(dir, "expired", {"localhost", local, false, -30, -1}, ca.get(), caKey.get(),
                 &certs.expiredCert, &certs.expiredKey);
  MakeServerPair(dir, "self-signed", {"localhost", local}, nullptr, nullptr, &certs.selfSignedCert,
                 &certs.selfSignedKey);
  return certs;
}

const TestCerts& SharedTestCerts() {
  static SharedFolder folder;  // thread-safe static initialisation makes it once
  return folder.Certs();
}

const std::string& TrustTestCa() {
  const std::string& ca = SharedTestCerts().caFile;
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  return ca;
}

}  // namespace testsupport
