// `mailfilter check` with accounts that sign in with OAuth 2.0 tokens or keep their
// password in the desktop keyring, against the test Dovecot (oauth2 passdb beside the
// password file) and the test token provider.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/dovecot_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class SignInCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    testsupport::TrustTestCa();
    std::string error;
    server_ = testsupport::DovecotServer::StartWithOauth2({{"alice", "secret"}},
                                                          provider_.IntrospectionUrl(), &error);
    ASSERT_TRUE(server_) << error;
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    env_["SSL_CERT_FILE"] = testsupport::SharedTestCerts().caFile;
    for (const auto& [key, value] : testsupport::NoKeyringEnvironment(dir_.Path()))
      env_[key] = value;
    // The browser: fetches the address as a browser would, following the redirect.
    ::mkdir(dir_.File("bin").c_str(), 0755);
    WriteFile(dir_.File("bin/xdg-open"), "#!/bin/sh\ncurl -s -o /dev/null -L --cacert '" +
                                             testsupport::SharedTestCerts().caFile +
                                             "' \"$1\" &\nexit 0\n");
    ::chmod(dir_.File("bin/xdg-open").c_str(), 0755);
    env_["PATH"] = dir_.File("bin") + ":" + std::string(getenv("PATH"));
    install_ = dir_.File("install");
    auto setup = Run({"setup", install_});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    WriteFile(install_ + "/Settings.ini",
              "[SETTINGS]\r\n10001=" + std::to_string(server_->Pop3Port()) +
                  "\r\n10002=" + std::to_string(server_->ImapPort()) + "\r\n");
    server_->Deliver("alice", "From: friend@example.com\r\nSubject: hello\r\n\r\nHi.\r\n");
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args,
                                 const std::string& input = "") {
    return testsupport::RunProgram(testsupport::BuiltProgram("mailfilter"), args, env_, input, 90);
  }
  testsupport::ProgramResult SignIn(const std::string& account, const std::string& method) {
    return Run({"sign-in", account, "--method", method, "--provider", "generic", "--client-id",
                provider_.Settings().clientId, "--authorization-url",
                provider_.AuthorizationEndpoint(), "--token-url", provider_.TokenEndpoint(),
                "--scopes", "mail"});
  }
  bool WithKeyring() {
    std::string error;
    testsupport::KeyringSession* keyring = testsupport::KeyringSession::Shared(&error);
    if (keyring == nullptr) return false;
    env_["DBUS_SESSION_BUS_ADDRESS"] = keyring->BusAddress();
    return true;
  }

  testsupport::TempDir dir_;
  testsupport::TokenProvider provider_;
  std::unique_ptr<testsupport::DovecotServer> server_;
  std::map<std::string, std::string> env_;
  std::string install_;
};

TEST_F(SignInCheck, SignedInAccountsAreCheckedRenewedAndAskedToSignInAgain) {
  WriteFile(install_ + "/JOVList.jov",
            "P|Pop box|127.0.0.1|alice|*\r\nI|Imap box|127.0.0.1|alice|*\r\n");
  for (auto [account, method] : {std::pair{"Pop box", "xoauth2"}, {"Imap box", "oauthbearer"}}) {
    auto signIn = SignIn(account, method);
    ASSERT_EQ(signIn.exitCode, 0) << signIn.out << signIn.err;
  }
  const std::string jov = ReadFile(install_ + "/JOVList.jov");

  auto check = Run({"check", "--dry-run"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find("Pop box (POP3): 1 judged"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("Imap box (IMAP): 1 judged"), std::string::npos) << check.out;
  EXPECT_EQ(provider_.Refreshes(), 0);
  std::string log = server_->LogText();
  EXPECT_NE(log.find("method=XOAUTH2"), std::string::npos);
  EXPECT_NE(log.find("method=OAUTHBEARER"), std::string::npos);

  // The provider ended the access tokens: renewed at the next check, nobody asked.
  provider_.ExpireAccessTokens();
  check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Pop box (POP3): 1 judged"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("Imap box (IMAP): 1 judged"), std::string::npos) << check.out;
  EXPECT_EQ(provider_.Refreshes(), 2);

  // The user revoked the filter's access: each account says to sign in again.
  provider_.ExpireAccessTokens();
  provider_.RevokeRefreshTokens("alice");
  check = Run({"check", "--dry-run"});
  EXPECT_EQ(check.exitCode, 1);  // a mailbox that could not be checked
  EXPECT_NE(check.out.find("Pop box (POP3): 0 judged, 0 would be deleted; Sign-in needed the "
                           "provider refused: invalid_grant. "
                           "Sign in again: mailfilter sign-in \"Pop box\""),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("Imap box (IMAP): 0 judged, 0 would be deleted; Sign-in needed"),
            std::string::npos)
      << check.out;
  // Signing in again mends it.
  auto again = SignIn("Imap box", "oauthbearer");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Imap box (IMAP): 1 judged"), std::string::npos) << check.out;

  // Nothing of the sign-in went into the account file; the tokens are in the owner-only
  // list (no keyring runs here), and never in the output.
  EXPECT_EQ(ReadFile(install_ + "/JOVList.jov"), jov);
  struct stat st {};
  ASSERT_EQ(::stat((install_ + "/Sign-In List.jov").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(check.out.find("at-"), std::string::npos) << check.out;
  EXPECT_EQ(check.err.find("at-"), std::string::npos) << check.err;
}

TEST_F(SignInCheck, TokenCommandAccount) {
  WriteFile(install_ + "/JOVList.jov", "I|Imap box|127.0.0.1|alice|*\r\n");
  WriteFile(dir_.File("bin/token-helper"),
            "#!/bin/sh\necho " + provider_.IssueAccessToken("alice") + "\n");
  ::chmod(dir_.File("bin/token-helper").c_str(), 0755);
  auto set = Run({"sign-in", "Imap box", "--token-command", "token-helper --for 'Imap box'"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  auto check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Imap box (IMAP): 1 judged"), std::string::npos) << check.out;
  // The same account tested from the terminal with its kept sign-in.
  auto test = Run({"test-account", "--kind", "imap", "--server", "127.0.0.1", "--user", "alice",
                   "--method", "xoauth2", "--account", "Imap box"});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("Account settings have been tested successfully"), std::string::npos);
}

TEST_F(SignInCheck, TestAccountWithATypedToken) {
  auto good = Run({"test-account", "--kind", "pop3", "--server", "127.0.0.1", "--user", "alice",
                   "--method", "oauthbearer"},
                  provider_.IssueAccessToken("alice") + "\n");
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  auto bad = Run({"test-account", "--kind", "imap", "--server", "127.0.0.1", "--user", "alice",
                  "--method", "xoauth2"},
                 "made-up\n");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("Incorrect user name or password"), std::string::npos) << bad.out;
}

TEST_F(SignInCheck, KeyringPasswordIsUsedByTheCheckAndTheFileOnlyPathStays) {
  WriteFile(install_ + "/JOVList.jov", "P|Pop box|127.0.0.1|alice|secret\r\n");
  // No keyring: the password in the account file, as always.
  auto check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Pop box (POP3): 1 judged"), std::string::npos) << check.out;

  if (!WithKeyring()) GTEST_SKIP() << "no test keyring";
  auto moved = Run({"sign-in", "Pop box", "--keyring-password"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  std::string jov = ReadFile(install_ + "/JOVList.jov");
  EXPECT_EQ(jov.find("secret"), std::string::npos) << jov;
  check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Pop box (POP3): 1 judged"), std::string::npos) << check.out;

  // The keyring gone, the record holds no password: asked for (nobody at this terminal).
  for (const auto& [key, value] : testsupport::NoKeyringEnvironment(dir_.Path())) env_[key] = value;
  check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Pop box (POP3): 0 judged, 0 would be deleted; Password is not given"),
            std::string::npos)
      << check.out;
}

TEST_F(SignInCheck, ChangedAccountDropsItsSignIn) {
  WriteFile(install_ + "/JOVList.jov", "I|Imap box|127.0.0.1|alice|*\r\n");
  ASSERT_EQ(SignIn("Imap box", "xoauth2").exitCode, 0);
  // The account renamed (what the account page's change writes): a new account as far as
  // its sign-in goes, which the next check drops with the old one.
  WriteFile(install_ + "/JOVList.jov",
            "-->Imap box|127.0.0.1|alice<--\r\nI|Renamed|127.0.0.1|alice|*\r\n");
  auto check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Renamed (IMAP): 0 judged, 0 would be deleted; Password is not given"),
            std::string::npos)
      << check.out;
  WriteFile(install_ + "/JOVList.jov", "I|Imap box|127.0.0.1|alice|*\r\n");
  check = Run({"check", "--dry-run"});
  EXPECT_NE(check.out.find("Imap box (IMAP): 0 judged, 0 would be deleted; Password is not given"),
            std::string::npos)
      << check.out;
}

// The HTTP and keyring libraries are opened only when a sign-in needs them: with both
// unusable (files in their names that are no libraries come first in the search), a
// password account is checked as ever, and the token account whose access token must be
// renewed says which library is missing instead of the program failing to start.
TEST_F(SignInCheck, CheckNeedsTheHttpAndKeyringLibrariesOnlyForWhatUsesThem) {
  WriteFile(install_ + "/JOVList.jov",
            "P|Pop box|127.0.0.1|alice|*\r\nI|Imap box|127.0.0.1|alice|secret\r\n");
  auto signIn = SignIn("Pop box", "xoauth2");
  ASSERT_EQ(signIn.exitCode, 0) << signIn.out << signIn.err;
  provider_.ExpireAccessTokens();

  ::mkdir(dir_.File("broken-libraries").c_str(), 0755);
  for (const char* name : {"libcurl.so.4", "libsecret-1.so.0"})
    WriteFile(dir_.File("broken-libraries/") + name, "no library\n");
  env_["LD_LIBRARY_PATH"] = dir_.File("broken-libraries");
  auto check = Run({"check", "--dry-run"});
  EXPECT_EQ(check.exitCode, 1) << check.err;  // the token account could not be checked
  EXPECT_NE(check.out.find("Imap box (IMAP): 1 judged"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("the HTTP library is missing: libcurl.so.4 could not be loaded"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(provider_.Refreshes(), 0);

  // With the libraries back, the same check renews the token and checks both.
  env_.erase("LD_LIBRARY_PATH");
  check = Run({"check", "--dry-run"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("Pop box (POP3): 1 judged"), std::string::npos) << check.out;
  EXPECT_EQ(provider_.Refreshes(), 1);
}

}  // namespace
