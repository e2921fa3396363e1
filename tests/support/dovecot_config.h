// The configuration file of the private test Dovecot.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

struct DovecotLayout {
  std::string dir;  // everything lives below it: run/, state/, log/, mail/, ssl/, passwd
  int pop3Port = 0, imapPort = 0, pop3sPort = 0, imapsPort = 0;
  bool asRoot = false;  // root: unprivileged helper accounts and chroot; else all as ourselves
  uid_t mailUid = 0;    // owner of the mail (vmail as root, ourselves otherwise)
  gid_t mailGid = 0;
  std::string internalUser, internalGroup, loginUser;
};

// Includes nothing from /etc/dovecot, so the host's own configuration cannot leak in.
std::string DovecotConfig(const DovecotLayout& layout);

}  // namespace testsupport
