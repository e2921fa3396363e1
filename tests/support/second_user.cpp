#include "tests/support/second_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/daemon_control.h"

namespace testsupport {
namespace {

constexpr const char* kOtherAccount = "vantrel-other";

}  // namespace

std::optional<LocalUser> SecondLocalUser(std::string* whyNot) {
  if (::geteuid() != 0) {
    *whyNot = "needs root to create a second local user and act as it";
    return std::nullopt;
  }
  if (::getpwnam(kOtherAccount) == nullptr) {
    const std::string useradd = FindProgram("useradd");
    if (!useradd.empty()) {
      RunLogged({useradd, "--system", "--user-group", "--no-create-home", "--home-dir",
                 "/nonexistent", "--shell", "/usr/sbin/nologin", kOtherAccount},
                "/dev/null");
    }
  }
  // A parallel test may have created it first; either way it must exist now.
  const passwd* entry = ::getpwnam(kOtherAccount);
  if (entry == nullptr) {
    *whyNot = std::string("cannot create the local user ") + kOtherAccount + " (useradd)";
    return std::nullopt;
  }
  return LocalUser{entry->pw_uid, entry->pw_gid};
}

bool RunAsUser(const LocalUser& user, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 &&
                        ::setuid(user.uid) == 0 && ::geteuid() == user.uid;
    ::_exit(became && work() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
