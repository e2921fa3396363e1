// A second local user for the tests of what another user on the machine can do to ours:
// links and folders planted where our programs write. Creating the account and acting as
// it need root; without root there is none, and the tests say so when they skip.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

struct LocalUser {
  uid_t uid;
  gid_t gid;
};

// The account "vantrel-other" (created with useradd when missing); nullopt with *whyNot
// when the tests do not run as root or the account cannot be had.
std::optional<LocalUser> SecondLocalUser(std::string* whyNot);

// Runs work in a child process that has become user (groups, gid and uid); true when the
// child ran it and work returned true.
bool RunAsUser(const LocalUser& user, const std::function<bool()>& work);

}  // namespace testsupport
