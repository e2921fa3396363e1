// `mailfilter sign-in ACCOUNT`: how an account signs in, from a terminal.
//   mailfilter sign-in ACCOUNT [--provider google|microsoft|generic] [--method xoauth2|oauthbearer]
//                              [--client-id ID] [--client-secret-stdin]
//                              [--authorization-url URL] [--token-url URL] [--scopes TEXT]
//   mailfilter sign-in ACCOUNT --token-command COMMAND [--method xoauth2|oauthbearer]
//   mailfilter sign-in ACCOUNT --keyring-password
//   mailfilter sign-in ACCOUNT --method password
// ACCOUNT is the account name (the server for an account without one). The browser flow
// opens the provider's sign-in page with xdg-open, or prints its address when no browser
// starts, and keeps the tokens it gets in the keyring (or the owner-only sign-in list).
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/terminal_person.h"
#include "mailfilter/engine/account_secrets.h"
#include "mailfilter/engine/account_sign_in.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/remembered_password.h"
#include "mailfilter/secrets/account_key.h"
#include "mailfilter/signin/browser_sign_in.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/store/startup.h"

namespace app {
namespace {

struct SignInOptions {
  std::string account;
  std::map<std::string, std::string> values;  // option name -> value
  bool clientSecretFromStdin = false;
  bool keyringPassword = false;
};

const char* const kValueOptions[] = {"--provider",          "--method",    "--client-id",
                                     "--authorization-url", "--token-url", "--scopes",
                                     "--token-command"};

bool ParseOptions(int argc, char** argv, SignInOptions* options) {
  if (argc < 3 || argv[2][0] == '-') return false;
  options->account = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--client-secret-stdin") {
      options->clientSecretFromStdin = true;
      continue;
    }
    if (arg == "--keyring-password") {
      options->keyringPassword = true;
      continue;
    }
    bool known = false;
    for (const char* name : kValueOptions) known = known || arg == name;
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "mailfilter: bad option for sign-in: %s\n", arg.c_str());
      return false;
    }
    options->values[arg] = argv[++i];
  }
  return true;
}

std::string Value(const SignInOptions& o, const char* name) {
  auto it = o.values.find(name);
  return it == o.values.end() ? "" : it->second;
}

// The one live account whose name (or server, when it has no name) is the given text.
std::optional<store::MailAccount> FindAccount(const store::AccountStore& accounts,
                                              const std::string& wanted, std::string* problem) {
  std::optional<store::MailAccount> found;
  for (const store::AccountRow& row : accounts.List()) {
    if (row.displayText != wanted) continue;
    if (found) {
      *problem = "more than one account is called \"" + wanted + "\"";
      return std::nullopt;
    }
    found = accounts.ReadAt(row.offset);
  }
  if (!found) *problem = "no account is called \"" + wanted + "\"";
  return found;
}

std::string KeyOf(const store::MailAccount& a) {
  return secrets::AccountKey(engine::ProtocolForLetter(a.protocolLetter).fileLetter, a.name,
                             a.server, a.userName);
}

// Lays the typed provider settings over the kept ones and keeps the result.
bool SaveProvider(secrets::SignInList& list, const std::string& name, const SignInOptions& o) {
  secrets::ProviderSettings p = list.Provider(name).value_or(secrets::ProviderSettings{});
  p.name = name;
  auto over = [&](std::string& field, const char* option) {
    std::string v = Value(o, option);
    if (!v.empty()) field = v;
  };
  over(p.clientId, "--client-id");
  over(p.authorizationEndpoint, "--authorization-url");
  over(p.tokenEndpoint, "--token-url");
  over(p.scopes, "--scopes");
  // Never on the command line, where every local user can read it.
  if (o.clientSecretFromStdin) p.clientSecret = ReadSecretLine("Client secret: ");
  return list.SetProvider(p);
}

int KeepPasswordInKeyring(engine::AccountSecrets& secrets, const std::string& installPath,
                          const store::MailAccount& account) {
  if (!secrets.HasKeyring()) {
    std::fprintf(stderr, "mailfilter: %s; the account file keeps its password as before\n",
                 secrets.KeyringProblem().c_str());
    return 1;
  }
  std::string error;
  if (!account.password.empty() && account.password != "*") {
    if (!engine::MovePasswordToKeyring(installPath, account, &error)) {
      std::fprintf(stderr, "mailfilter: the password was not moved: %s\n", error.c_str());
      return 1;
    }
  } else {
    std::string password = ReadSecretLine("Password: ");
    if (password.empty()) {
      std::fprintf(stderr, "mailfilter: no password given\n");
      return 1;
    }
    if (!secrets.Vault().Store(KeyOf(account), secrets::SecretKind::Password, password, &error)) {
      std::fprintf(stderr, "mailfilter: the keyring did not take the password: %s\n",
                   error.c_str());
      return 1;
    }
  }
  std::printf("The password of %s is kept in the desktop keyring.\n",
              secrets::AccountDisplayName(KeyOf(account)).c_str());
  return 0;
}

int RunBrowserFlow(engine::AccountSecrets& secrets, const std::string& key,
                   const store::MailAccount& account, const secrets::AccountSignIn& signIn) {
  signin::BrowserSignInOptions options;
  options.announce = [](const std::string& address, bool started) {
    if (started) {
      std::printf("Sign in in the browser window that opened. If none did, open:\n%s\n",
                  address.c_str());
    } else {
      std::printf("Open this address in a browser to sign in:\n%s\n", address.c_str());
    }
    std::fflush(stdout);
  };
  engine::AccountSignInResult result =
      engine::SignInAccountInBrowser(secrets, key, account.userName, signIn, options);
  if (result.ok) {
    std::printf("%s\n", result.message.c_str());
    return 0;
  }
  if (result.usageProblem) {
    std::fprintf(stderr,
                 "mailfilter: %s (see --provider, --client-id, --authorization-url, "
                 "--token-url)\n",
                 result.message.c_str());
    return 2;
  }
  std::fprintf(stderr, "mailfilter: %s\n", result.message.c_str());
  return 1;
}

}  // namespace

int RunSignInCommand(int argc, char** argv) {
  SignInOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: mailfilter sign-in ACCOUNT [--provider google|microsoft|generic] "
                 "[--method xoauth2|oauthbearer|password] [--client-id ID] "
                 "[--client-secret-stdin] [--authorization-url URL] [--token-url URL] "
                 "[--scopes TEXT] [--token-command COMMAND] [--keyring-password]\n");
    return 2;
  }
  store::AppState app;
  if (store::RunStartup(app) != store::StartupResult::Started) {
    std::fprintf(stderr, "mailfilter: the mail filter is not installed (see mailfilter setup)\n");
    return 1;
  }
  store::AccountStore accounts(app.installPath);
  std::string problem;
  std::optional<store::MailAccount> account = FindAccount(accounts, options.account, &problem);
  if (!account) {
    std::fprintf(stderr, "mailfilter: %s\n", problem.c_str());
    return 1;
  }
  std::shared_ptr<engine::AccountSecrets> secrets =
      engine::AccountSecrets::Open(app.installPath, true);
  if (secrets->List() == nullptr) {
    std::fprintf(stderr, "mailfilter: the sign-in list in %s cannot be opened\n",
                 app.installPath.c_str());
    return 1;
  }
  if (options.keyringPassword) return KeepPasswordInKeyring(*secrets, app.installPath, *account);

  const std::string key = KeyOf(*account);
  secrets::AccountSignIn signIn = secrets->List()->Account(key).value_or(
      secrets::AccountSignIn{secrets::SignInMethod::XOAuth2, "", ""});
  if (signIn.method == secrets::SignInMethod::Password)
    signIn.method = secrets::SignInMethod::XOAuth2;
  std::string method = Value(options, "--method");
  if (!method.empty()) {
    std::optional<secrets::SignInMethod> chosen = secrets::SignInMethodFromName(method);
    if (!chosen) {
      std::fprintf(stderr, "mailfilter: --method takes xoauth2, oauthbearer or password\n");
      return 2;
    }
    signIn.method = *chosen;
  }
  if (signIn.method == secrets::SignInMethod::Password) {
    secrets->List()->RemoveAccount(key);
    secrets->Vault().Clear(key, secrets::SecretKind::RefreshToken);
    secrets->Vault().Clear(key, secrets::SecretKind::AccessToken);
    std::printf("%s signs in with its password again.\n", secrets::AccountDisplayName(key).c_str());
    return 0;
  }
  if (!Value(options, "--provider").empty()) signIn.provider = Value(options, "--provider");
  if (options.values.count("--token-command") != 0) {
    signIn.tokenCommand = Value(options, "--token-command");
    if (!signIn.tokenCommand.empty()) {
      if (!secrets->List()->SetAccount(key, signIn)) return 1;
      std::printf("%s signs in with the access token of its token command.\n",
                  secrets::AccountDisplayName(key).c_str());
      return 0;
    }
  }
  if (signIn.provider.empty()) {
    std::fprintf(stderr,
                 "mailfilter: name the provider with --provider google|microsoft|generic\n");
    return 2;
  }
  if (!SaveProvider(*secrets->List(), signIn.provider, options)) return 1;
  return RunBrowserFlow(*secrets, key, *account, signIn);
}

}  // namespace app
