#include <cstdio>

#include "mailfilter/app/commands.h"

namespace app {

void PrintUsage() {
  std::fputs(
      "Usage: mailfilter [COMMAND]\n"
      "\n"
      "Without a command, runs the background mail filter: it checks every mailbox on its\n"
      "timer and keeps its configuration window hidden until `mailfilter show`.\n"
      "\n"
      "Commands:\n"
      "  show                      show the configuration window of the running filter\n"
      "  quit                      end the running filter\n"
      "  check-now                 make the running filter check every mailbox now\n"
      "  service                   run the filter without a display (for a systemd user\n"
      "                            unit): checks on its timer, logs one line per mailbox\n"
      "                            on standard error, ends at SIGTERM, SIGINT or quit\n"
      "  senders [friend|block|ignore ADDRESS]\n"
      "                            the new senders waiting for an answer, and the answer\n"
      "  check [--dry-run] [--security none|starttls|tls]\n"
      "                            run one check cycle over every mailbox, then exit;\n"
      "                            --dry-run judges every message and changes nothing\n"
      "  test-account --kind pop3|imap --server HOST --user NAME [--security ...]\n"
      "                            test an account's settings; the password is read from\n"
      "                            standard input\n"
      "  sign-in ACCOUNT [--provider google|microsoft|generic] [--client-id ID] ...\n"
      "                            sign the account in with OAuth 2.0 in the browser;\n"
      "                            --token-command CMD takes tokens from CMD instead,\n"
      "                            --keyring-password keeps its password in the keyring\n"
      "  setup DIR                 create the install folder DIR and register it\n"
      "  quarantine list|restore ID|export ID FILE\n"
      "                            the local copies of deleted messages\n"
      "  --help                    this text\n"
      "\n"
      "Exit status of check: 0 every mailbox was checked; 1 a mailbox could not be checked\n"
      "(connection, login, certificate or protocol failure) or the check could not run;\n"
      "2 a usage error. The other commands: 0 done, 1 failed, 2 a usage error.\n"
      "\n"
      "Environment: VANTREL_REGISTRY (registry hive file), XDG_RUNTIME_DIR (hidden window\n"
      "sockets), SSL_CERT_FILE / SSL_CERT_DIR (trusted certificates), QT_QPA_PLATFORM.\n",
      stdout);
}

}  // namespace app
