// `mailfilter show`, `mailfilter quit` and `mailfilter check-now`: the outside program that
// posts to the running filter's hidden host window.
#include <cstdio>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/store/startup.h"
#include "platform/hidden_window.h"

namespace app {
namespace {

int Post(unsigned message, const char* what) {
  std::string error;
  if (!platform::PostWindowMessage(store::kHostWindowTitle, message, &error)) {
    std::fprintf(stderr, "mailfilter: no running mail filter to %s (%s)\n", what, error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunShowCommand(int, char**) { return Post(store::kShowConfigMessage, "show"); }

int RunQuitCommand(int, char**) { return Post(store::kQuitMessage, "end"); }

int RunCheckNowCommand(int, char**) { return Post(store::kCheckNowMessage, "check"); }

}  // namespace app
