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
  // When set, a second passdb takes OAuth 2.0 bearer tokens (XOAUTH2, OAUTHBEARER) and asks
  // this introspection address about each (RFC 7662, POST); passwords keep working.
  std::string oauth2IntrospectionUrl;
  // When set, the IMAP capability list the server advertises instead of its own
  // (imap_capability): how a test makes it a server without an extension.
  std::string imapCapability;
};

// Includes nothing from /etc/dovecot, so the host's own configuration cannot leak in.
std::string DovecotConfig(const DovecotLayout& layout);
// The oauth2 passdb's own file (dovecot-oauth2.conf.ext in layout.dir), when it has one.
std::string DovecotOauth2Config(const DovecotLayout& layout);

}  // namespace testsupport
