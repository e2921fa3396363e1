// `mailfilter test-account`: the account page's "Test Account Settings" from a terminal.
//   mailfilter test-account --kind pop3|imap --server HOST --user NAME
//                           [--security none|starttls|tls] [--port N]
// The password is one line of standard input; an empty line asks for it as the page would.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/security_option.h"
#include "mailfilter/app/terminal_person.h"
#include "mailfilter/engine/account_test.h"
#include "mailfilter/store/startup.h"

namespace app {
namespace {

struct TestAccountOptions {
  const engine::Protocol* protocol = nullptr;
  std::string server, user;
  std::optional<int> security;
  std::optional<int> port;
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
  if (name == "--port") {
    int port = 0;
    if (!ParsePort(value, &port)) return false;
    options->port = port;
  }
  return name == "--server" || name == "--user" || name == "--port";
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
               "[--security none|starttls|tls] [--port N]  (password on standard input)\n");
  return false;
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

  const std::string password = ReadSecretLine("Password: ");
  TerminalPerson person(TerminalPerson::HaveTerminal());
  std::string status;
  engine::LoginResult result = engine::RunAccountTest(
      *options.protocol, options.server, options.user, password, settings, person, {}, &status);
  engine::AccountTestMessage message = engine::AccountTestMessageFor(result);
  std::printf("%s\n", app.Texts.GetText(message.textId, message.text).c_str());
  // The reason behind a failure (a certificate, a time-out) is worth a line of its own.
  if (result != engine::LoginResult::Ok && !status.empty())
    std::fprintf(stderr, "%s\n", status.c_str());
  return result == engine::LoginResult::Ok ? 0 : 1;
}

}  // namespace app
