#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mailfilter/app/commands.h"

namespace {

// The background program is mailfilter-window, beside this program, which links the
// window libraries that no command needs. It takes this process's place (the same
// process id, the same arguments), so whoever started `mailfilter` waits for and signals
// the background program itself.
int RunWindowProgram(char** argv) {
#ifdef VANTREL_HAVE_GUI
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
  path = path.substr(0, path.rfind('/') + 1) + "mailfilter-window";
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "mailfilter: cannot start the background program %s (%s)\n", path.c_str(),
               std::strerror(errno));
#else
  (void)argv;
  std::fputs(
      "mailfilter: this build has no windows; \"mailfilter service\" runs the filter without "
      "a display\n",
      stderr);
#endif
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return RunWindowProgram(argv);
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
