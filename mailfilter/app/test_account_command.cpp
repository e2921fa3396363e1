// Placeholder until this command is built.
#include <cstdio>

#include "mailfilter/app/commands.h"

namespace app {

int RunTestAccountCommand(int, char**) {
  std::fputs("mailfilter: this command is not built yet\n", stderr);
  return 1;
}

}  // namespace app
