#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "mailfilter/secrets/keyring.h"
#include "mailfilter/secrets/sign_in_list.h"
#include "tests/support/keyring_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_browser.h"
#include "tests/support/test_ca.h"
#include "tests/support/token_provider.h"

namespace {

using testsupport::BuiltProgram;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::WriteFile;

// `mailfilter sign-in` in an install of its own, against the test token provider. The
// "browser" is an xdg-open of the test's own in PATH, which fetches the address with curl
// (as a browser would, following the provider's redirect) or fails like a desktop-less
// session's.
class SignInCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TrustTestCa();
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    install_ = dir_.File("install");
    auto setup = Run({"setup", install_});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    WriteFile(install_ + "/JOVList.jov",
              "I|Imap box|127.0.0.1|alice|*\r\nP|Pop box|127.0.0.1|bob|plain pw\r\n");
    env_["SSL_CERT_FILE"] = testsupport::SharedTestCerts().caFile;
    ::mkdir(dir_.File("bin").c_str(), 0755);
    env_["PATH"] = dir_.File("bin") + ":" + std::string(getenv("PATH"));
    Browser(true);
    WithoutKeyring();
  }

  void Browser(bool works) {
    std::string script = works ? "#!/bin/sh\ncurl -s -o /dev/null -L --cacert '" +
                                     testsupport::SharedTestCerts().caFile + "' \"$1\" &\nexit 0\n"
                               : "#!/bin/sh\necho 'no display' >&2\nexit 3\n";
    WriteFile(dir_.File("bin/xdg-open"), script);
    ::chmod(dir_.File("bin/xdg-open").c_str(), 0755);
  }
  void WithoutKeyring() {
    for (const auto& [key, value] : testsupport::NoKeyringEnvironment(dir_.Path()))
      env_[key] = value;
  }
  bool WithKeyring() {
    std::string error;
    testsupport::KeyringSession* keyring = testsupport::KeyringSession::Shared(&error);
    if (keyring == nullptr) return false;
    env_["DBUS_SESSION_BUS_ADDRESS"] = keyring->BusAddress();
    return true;
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args,
                                 const std::string& input = "") {
    return RunProgram(BuiltProgram("mailfilter"), args, env_, input, 60);
  }
  std::vector<std::string> SignInArgs(const std::string& account) {
    return {"sign-in",
            account,
            "--provider",
            "generic",
            "--client-id",
            provider_.Settings().clientId,
            "--authorization-url",
            provider_.AuthorizationEndpoint(),
            "--token-url",
            provider_.TokenEndpoint(),
            "--scopes",
            "mail"};
  }
  std::optional<secrets::SignInList> List() {
    std::string error;
    auto list = secrets::SignInList::OpenExisting(install_, &error);
    EXPECT_TRUE(list) << error;
    return list;
  }

  testsupport::TempDir dir_;
  testsupport::TokenProvider provider_;
  std::map<std::string, std::string> env_;
  std::string install_;
};

TEST_F(SignInCommand, BrowserSignInKeepsTheTokensInTheOwnerOnlyListWithoutAKeyring) {
  auto result = Run(SignInArgs("Imap box"));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Signed in: Imap box. The tokens are kept in the owner-only "
                            "sign-in list."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(provider_.CodeExchanges(), 1);
  struct stat st {};
  ASSERT_EQ(::stat((install_ + "/Sign-In List.jov").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto list = List();
  ASSERT_TRUE(list);
  std::optional<secrets::AccountSignIn> signIn = list->Account("I|Imap box|127.0.0.1|alice");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->method, secrets::SignInMethod::XOAuth2);
  EXPECT_EQ(signIn->provider, "generic");
  std::optional<std::string> refresh = list->Secret("I|Imap box|127.0.0.1|alice", "refresh-token");
  ASSERT_TRUE(refresh);
  // No token ever reaches the terminal or the account file.
  EXPECT_EQ(result.out.find(*refresh), std::string::npos);
  EXPECT_EQ(result.err.find(*refresh), std::string::npos);
  EXPECT_EQ(ReadFile(install_ + "/JOVList.jov"),
            "I|Imap box|127.0.0.1|alice|*\r\nP|Pop box|127.0.0.1|bob|plain pw\r\n");
}

TEST_F(SignInCommand, WithAKeyringTheTokensGoThereAndNotToTheFile) {
  if (!WithKeyring()) GTEST_SKIP() << "no test keyring";
  auto result = Run(SignInArgs("Imap box"));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("kept in the desktop keyring"), std::string::npos) << result.out;
  auto list = List();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Secret("I|Imap box|127.0.0.1|alice", "refresh-token"), std::nullopt);
  std::string why, error;
  auto keyring = secrets::OpenSecretServiceKeyring(install_, &why);
  ASSERT_NE(keyring, nullptr) << why;
  EXPECT_TRUE(
      keyring->Lookup("I|Imap box|127.0.0.1|alice", secrets::SecretKind::RefreshToken, &error));
}

TEST_F(SignInCommand, WithoutABrowserTheAddressIsPrintedForTheUser) {
  Browser(false);
  std::vector<std::string> args = SignInArgs("Imap box");
  testsupport::BackgroundProgram program(BuiltProgram("mailfilter"), args, env_);
  std::string address;
  for (int i = 0; i < 200 && address.empty(); ++i) {
    std::string out = program.Output();
    size_t at = out.find(provider_.AuthorizationEndpoint() + "?");
    if (at != std::string::npos && out.find('\n', at) != std::string::npos)
      address = out.substr(at, out.find('\n', at) - at);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(address.empty()) << program.Output();
  EXPECT_NE(program.Output().find("Open this address in a browser to sign in:"), std::string::npos);
  EXPECT_EQ(testsupport::FollowAuthorization(address), 200);
  EXPECT_EQ(program.Wait(30000), 0) << program.Output();
  EXPECT_NE(program.Output().find("Signed in: Imap box."), std::string::npos);
}

TEST_F(SignInCommand, TokenCommandAndBackToThePassword) {
  auto result = Run({"sign-in", "Pop box", "--method", "oauthbearer", "--token-command",
                     "my-helper --account 'Pop box'"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto list = List();
  ASSERT_TRUE(list);
  std::optional<secrets::AccountSignIn> signIn = list->Account("P|Pop box|127.0.0.1|bob");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->method, secrets::SignInMethod::OAuthBearer);
  EXPECT_EQ(signIn->tokenCommand, "my-helper --account 'Pop box'");
  result = Run({"sign-in", "Pop box", "--method", "password"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(List()->Account("P|Pop box|127.0.0.1|bob"));
}

TEST_F(SignInCommand, MistakesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"sign-in", "Nobody"}, 1, "no account is called \"Nobody\""},
      {{"sign-in", "Imap box"}, 2, "name the provider with --provider"},
      {{"sign-in", "Imap box", "--provider", "google"}, 2, "no client id is set for the provider"},
      {{"sign-in", "Imap box", "--provider", "yahoo"}, 2, "unknown provider \"yahoo\""},
      {{"sign-in", "Imap box", "--method", "cram-md5"}, 2, "--method takes"},
      {{"sign-in", "Imap box", "--provider", "generic", "--client-id", "x", "--authorization-url",
        "http://id.example/a", "--token-url", "https://id.example/t"},
       2,
       "must begin with https://"},
      {{"sign-in"}, 2, "usage: mailfilter sign-in ACCOUNT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "none");
    auto result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(provider_.Transcript(), "");
}

TEST_F(SignInCommand, KeyringPasswordMovesAPlainPasswordOutOfTheAccountFile) {
  // Without a keyring the file keeps it, as before.
  auto refused = Run({"sign-in", "Pop box", "--keyring-password"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("no Secret Service is running"), std::string::npos) << refused.err;
  EXPECT_NE(ReadFile(install_ + "/JOVList.jov").find("|bob|plain pw\r\n"), std::string::npos);

  if (!WithKeyring()) GTEST_SKIP() << "no test keyring";
  auto moved = Run({"sign-in", "Pop box", "--keyring-password"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  std::string file = ReadFile(install_ + "/JOVList.jov");
  EXPECT_EQ(file.find("plain pw"), std::string::npos) << file;
  EXPECT_NE(file.find("P|Pop box|127.0.0.1|bob|*\r\n"), std::string::npos) << file;
  std::string why, error;
  auto keyring = secrets::OpenSecretServiceKeyring(install_, &why);
  ASSERT_NE(keyring, nullptr) << why;
  EXPECT_EQ(keyring->Lookup("P|Pop box|127.0.0.1|bob", secrets::SecretKind::Password, &error),
            "plain pw");
  // A password typed for an account whose record holds none.
  auto typed = Run({"sign-in", "Imap box", "--keyring-password"}, "typed pw\n");
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_EQ(keyring->Lookup("I|Imap box|127.0.0.1|alice", secrets::SecretKind::Password, &error),
            "typed pw");
}

}  // namespace
