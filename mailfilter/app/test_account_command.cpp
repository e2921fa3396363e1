// `mailfilter test-account`: the account page's "Test Account Settings" from a terminal.
//   mailfilter test-account --kind pop3|imap --server HOST --user NAME
//                           [--security none|starttls|tls] [--port N]
//                           [--method password|xoauth2|oauthbearer]
//                           [--token-command COMMAND | --account NAME]
// The password is one line of standard input; an empty line asks for it as the page would.
// With a token method the access token comes from the token command, from the tokens kept
// for the account NAME (renewed when needed), or else from one line of standard input.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/security_option.h"
#include "mailfilter/app/terminal_person.h"
#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/engine/account_test.h"
#include "mailfilter/engine/token_account_test.h"
#include "mailfilter/store/startup.h"

namespace app {
namespace {

struct TestAccountOptions {
  const engine::Protocol* protocol = nullptr;
  std::string server, user;
  std::optional<int> security;
  std::optional<int> port;
  engine::SaslMechanism mechanism = engine::SaslMechanism::Password;
  std::string tokenCommand, account;
};

bool ParsePort(const std::string& text, int* port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

bool ParseOption(const std::string& name, const std::string& value, TestAccountOptions* options) {
  if (name == "--kind") {
    options->protocol = engine::ProtocolNamed(value);
    return options->protocol && options->protocol->optionName == value;
  }
  if (name == "--server") options->server = value;
  if (name == "--user") options->user = value;
  if (name == "--security") {
    options->security = ParseSecurityOption(value);
    return options->security.has_value();
  }
  if (name == "--method") {
    std::optional<engine::SaslMechanism> m = engine::SaslMechanismFromName(value);
    if (!m) return false;
    options->mechanism = *m;
    return true;
  }
  if (name == "--token-command") options->tokenCommand = value;
  if (name == "--account") options->account = value;
  if (name == "--port") {
    int port = 0;
    if (!ParsePort(value, &port)) return false;
    options->port = port;
  }
  return name == "--server" || name == "--user" || name == "--port" || name == "--token-command" ||
         name == "--account";
}

bool ParseOptions(int argc, char** argv, TestAccountOptions* options) {
  int i = 2;
  for (; i + 1 < argc; i += 2) {
    if (!ParseOption(argv[i], argv[i + 1], options)) {
      std::fprintf(stderr, "mailfilter: bad option for test-account: %s %s\n", argv[i],
                   argv[i + 1]);
      return false;
    }
  }
  if (i == argc && options->protocol && !options->server.empty() && !options->user.empty())
    return true;
  std::fprintf(stderr,
               "usage: mailfilter test-account --kind pop3|imap --server HOST --user NAME "
               "[--security none|starttls|tls] [--port N] [--method password|xoauth2|oauthbearer] "
               "[--token-command COMMAND | --account NAME]  (password on standard input)\n");
  return false;
}

// The access token of a token test: the command's, the account's kept one, or typed.
std::shared_ptr<engine::AccessTokenSource> TokensFor(const TestAccountOptions& options,
                                                     store::AppState& app) {
  if (!options.tokenCommand.empty()) {
    secrets::AccountSignIn signIn{secrets::SignInMethod::XOAuth2, "", options.tokenCommand};
    return engine::MakeAccessTokenSource("", signIn, {}, nullptr);
  }
  if (!options.account.empty()) {
    if (app.installPath.empty()) {
      std::fprintf(stderr, "mailfilter: --account needs an install (see mailfilter setup)\n");
      return nullptr;
    }
    engine::AccountSignInState state =
        engine::AccountSecrets::Open(app.installPath)
            ->ForAccount(options.protocol->fileLetter,
                         options.account + "|" + options.server + "|" + options.user + "|*");
    if (!state.tokens) {
      std::fprintf(stderr, "mailfilter: the account \"%s\" has no OAuth 2.0 sign-in%s%s\n",
                   options.account.c_str(), state.problem.empty() ? "" : ": ",
                   state.problem.c_str());
      return nullptr;
    }
    return state.tokens;
  }
  std::string token = ReadSecretLine("Access token: ");
  if (token.empty()) {
    std::fprintf(stderr, "mailfilter: no access token given\n");
    return nullptr;
  }
  return engine::FixedAccessToken(token);
}

}  // namespace

int RunTestAccountCommand(int argc, char** argv) {
  TestAccountOptions options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  // Only the ports (and the security) come from the install; without one the defaults do.
  store::AppState app;
  store::FilterSettings settings;
  if (store::RunStartup(app) == store::StartupResult::Started) settings = app.Settings();
  if (options.security) settings.connectionSecurity = *options.security;
  if (options.port) settings.*options.protocol->portSetting = *options.port;

  TerminalPerson person(TerminalPerson::HaveTerminal());
  std::string status;
  engine::LoginResult result;
  if (options.mechanism == engine::SaslMechanism::Password) {
    const std::string password = ReadSecretLine("Password: ");
    result = engine::RunAccountTest(*options.protocol, options.server, options.user, password,
                                    settings, person, {}, &status);
  } else {
    std::shared_ptr<engine::AccessTokenSource> tokens = TokensFor(options, app);
    if (!tokens) return 1;
    result = engine::RunTokenAccountTest(*options.protocol, options.server, options.user,
                                         options.mechanism, tokens, settings, person, {}, &status);
  }
  engine::AccountTestMessage message = engine::AccountTestMessageFor(result);
  std::printf("%s\n", app.texts.GetText(message.textId, message.text).c_str());
  // The reason behind a failure (a certificate, a time-out) is worth a line of its own.
  if (result != engine::LoginResult::Ok && !status.empty())
    std::fprintf(stderr, "%s\n", status.c_str());
  return result == engine::LoginResult::Ok ? 0 : 1;
}

}  // namespace app
