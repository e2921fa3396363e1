#include <cstring>
#include <string>

#include "mailfilter/app/commands.h"

int main(int argc, char** argv) {
  if (argc < 2) return app::RunBackgroundProgram(argc, argv);
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    app::PrintUsage();
    return 0;
  }
  if (command == "show") return app::RunShowCommand(argc, argv);
  if (command == "quit") return app::RunQuitCommand(argc, argv);
  if (command == "check") return app::RunCheckCommand(argc, argv);
  if (command == "setup") return app::RunSetupCommand(argc, argv);
  if (command == "test-account") return app::RunTestAccountCommand(argc, argv);
  if (command == "quarantine") return app::RunQuarantineCommand(argc, argv);
  if (command == "service") return app::RunServiceCommand(argc, argv);
  if (command == "check-now") return app::RunCheckNowCommand(argc, argv);
  if (command == "senders") return app::RunSendersCommand(argc, argv);
  if (command == "sign-in") return app::RunSignInCommand(argc, argv);
  app::PrintUsage();
  return 2;
}
