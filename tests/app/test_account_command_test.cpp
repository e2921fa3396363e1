#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/dovecot_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::DovecotServer;
using testsupport::RunProgram;

// `mailfilter test-account` against the private Dovecot, for both kinds and every
// connection security, with the result message and exit code a user sees.
class TestAccountCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::DovecotAvailable()) return;
    std::string error;
    server_ = DovecotServer::Start({{"carol", "good \"pass\" word"}}, &error).release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "dovecot is not installed";
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    env_["SSL_CERT_FILE"] = server_->CaFile();
  }
  testsupport::ProgramResult Test(const std::string& kind, const std::string& security, int port,
                                  const std::string& password,
                                  const std::string& host = "localhost") {
    return RunProgram(BuiltProgram("mailfilter"),
                      {"test-account", "--kind", kind, "--server", host, "--user", "carol",
                       "--security", security, "--port", std::to_string(port)},
                      env_, password + "\n");
  }

  static DovecotServer* server_;
  testsupport::TempDir dir_;
  std::map<std::string, std::string> env_;
};
DovecotServer* TestAccountCommand::server_ = nullptr;

struct Case {
  const char* kind;
  const char* security;
  int (DovecotServer::*port)() const;
};

TEST_F(TestAccountCommand, GoodAndBadPasswordsForEveryKindAndSecurity) {
  const Case cases[] = {{"pop3", "none", &DovecotServer::Pop3Port},
                        {"pop3", "starttls", &DovecotServer::Pop3Port},
                        {"pop3", "tls", &DovecotServer::Pop3sPort},
                        {"imap", "none", &DovecotServer::ImapPort},
                        {"imap", "starttls", &DovecotServer::ImapPort},
                        {"imap", "tls", &DovecotServer::ImapsPort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.security);
    int port = (server_->*c.port)();
    auto good = Test(c.kind, c.security, port, "good \"pass\" word");
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "Account settings have been tested successfully\n");
    auto bad = Test(c.kind, c.security, port, "wrong");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, "Incorrect user name or password\n");
  }
}

TEST_F(TestAccountCommand, UnreachableServerAndUntrustedCertificate) {
  auto refused = Test("pop3", "none", 1, "x", "127.0.0.1");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "Can't connect to the server at this time, try again later\n");

  // Without the test authority among the trusted certificates the server's certificate
  // is refused before any credential is sent, and the reason is given on stderr.
  env_["SSL_CERT_FILE"] = dir_.File("no-such-ca.pem");
  auto untrusted = Test("imap", "tls", server_->ImapsPort(), "good \"pass\" word");
  EXPECT_EQ(untrusted.exitCode, 1);
  EXPECT_EQ(untrusted.out, "Can't connect to the server at this time, try again later\n");
  EXPECT_NE(untrusted.err.find("not trusted"), std::string::npos) << untrusted.err;
}

TEST_F(TestAccountCommand, UsageErrorsExitWithTwo) {
  auto result = RunProgram(BuiltProgram("mailfilter"), {"test-account", "--kind", "nntp"}, env_);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("test-account"), std::string::npos) << result.err;
}

}  // namespace
