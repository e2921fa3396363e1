// Placeholder until this command is built.
#include <cstdio>

#include "mailfilter/app/commands.h"

namespace app {

int RunShowCommand(int, char**) {
  std::fputs("mailfilter: this command is not built yet\n", stderr);
  return 1;
}

int RunQuitCommand(int, char**) {
  std::fputs("mailfilter: this command is not built yet\n", stderr);
  return 1;
}
}  // namespace app
