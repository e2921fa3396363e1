#include "mailfilter/signin/browser_sign_in.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "mailfilter/signin/loopback_redirect.h"
#include "mailfilter/signin/pkce.h"

extern char** environ;

namespace signin {

bool OpenWithXdgOpen(const std::string& address) {
  // xdg-open hands the address to the desktop's browser and returns; it fails at once
  // without a desktop, which is exactly when the address must be printed instead.
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // Bounded: a browser that xdg-open runs in the foreground must not hold the sign-in.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return true;  // still showing it
    ::usleep(20000);
  }
}

TokenAnswer RunBrowserSignIn(const OAuthProvider& provider, const BrowserSignInOptions& options) {
  TokenAnswer answer;
  std::string problem = ProviderProblem(provider);
  if (!problem.empty()) {
    answer.outcome = TokenOutcome::Refused;
    answer.problem = problem;
    return answer;
  }
  LoopbackRedirect redirect;
  if (!redirect.Listening()) {
    answer.problem = redirect.Problem();
    return answer;
  }
  PkcePair pkce = MakePkcePair();
  std::string state = RandomUrlSafeText(16);
  std::string address = AuthorizationAddress(provider, redirect.RedirectUri(), state,
                                             pkce.challenge, options.loginHint);
  bool started = options.open && options.open(address);
  if (options.announce) options.announce(address, started);

  RedirectResult got = redirect.Wait(state, options.waitMs, options.cancel);
  if (!got.ok) {
    answer.outcome = TokenOutcome::Refused;
    answer.problem = got.error;
    return answer;
  }
  return ExchangeAuthorizationCode(provider, got.code, pkce.verifier, redirect.RedirectUri(),
                                   options.tokenRequest);
}

}  // namespace signin
