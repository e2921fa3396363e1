#include "tests/support/dovecot_config.h"

#include <sstream>

namespace testsupport {
namespace {

void Listener(std::ostream& out, const std::string& name, int port, bool tls) {
  out << "  inet_listener " << name << " {\n    address = 127.0.0.1\n    port = " << port << "\n"
      << (tls ? "    ssl = yes\n" : "") << "  }\n";
}

// chroot needs root; an ordinary user must switch it off for every service that uses it,
// or the service dies at start ("chroot(...) failed: Operation not permitted").
const char* NoChroot(const DovecotLayout& layout) { return layout.asRoot ? "" : "  chroot =\n"; }

// Dovecot's documented high-performance login mode, as busy servers run it: long-running
// login processes, one ready before the first client, each taking many connections, in
// place of a new process forked for every connection (which made every greeting wait for
// a fork). What a client sees of the protocol is the same.
const char* LongRunningLogins() {
  return "  service_count = 0\n  process_min_avail = 1\n  vsz_limit = 1G\n";
}

// The mail processes after the login reused for up to 100 connections, one waiting ahead,
// as Dovecot's performance tuning advises for imap and pop3 (all mail here belongs to one
// uid, which reuse needs): a login does not wait for a new process to start and open the
// user's mail. The auth service then has to take a connection from each of them.
void ReusedMailProcesses(std::ostream& out) {
  for (const char* service : {"pop3", "imap"})
    out << "service " << service << " {\n  service_count = 100\n  process_min_avail = 1\n}\n";
  out << "service auth {\n  client_limit = 4096\n}\n";
}

void Services(std::ostream& out, const DovecotLayout& layout) {
  out << "service pop3-login {\n" << NoChroot(layout) << LongRunningLogins();
  Listener(out, "pop3", layout.pop3Port, false);
  Listener(out, "pop3s", layout.pop3sPort, true);
  out << "}\nservice imap-login {\n" << NoChroot(layout) << LongRunningLogins();
  Listener(out, "imap", layout.imapPort, false);
  Listener(out, "imaps", layout.imapsPort, true);
  // Port 0 switches off the listeners we do not test, so only our four ports are open.
  out << "}\nservice imap-urlauth-login {\n"
      << NoChroot(layout) << "  inet_listener imap-urlauth {\n    port = 0\n  }\n}\n"
      << "service doveadm {\n  inet_listener {\n    port = 0\n  }\n}\n"
      // Without the penalty socket, one wrong-password test would delay every later login
      // from 127.0.0.1 by seconds.
      << "service anvil {\n"
      << NoChroot(layout) << "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
  ReusedMailProcesses(out);
}

}  // namespace

std::string DovecotOauth2Config(const DovecotLayout& l) {
  // Every token is checked by introspection alone (no token info address): the answer's
  // "active" must be true and its "username" the user who logs in.
  return "introspection_mode = post\nintrospection_url = " + l.oauth2IntrospectionUrl +
         "\nusername_attribute = username\nactive_attribute = active\nactive_value = true\n"
         "force_introspection = yes\n";
}

std::string DovecotConfig(const DovecotLayout& l) {
  const std::string& d = l.dir;
  std::ostringstream out;
  out << "base_dir = " << d << "/run\n"
      << "state_dir = " << d << "/state\n"
      << "instance_name = vantrel-" << d.substr(d.rfind('/') + 1) << "\n"
      << "log_path = " << d << "/log/dovecot.log\n"
      << "info_log_path = " << d << "/log/dovecot.log\n"
      << "debug_log_path = " << d << "/log/dovecot.log\n"
      << "protocols = pop3 imap\nlisten = 127.0.0.1\n"
      // The default line, with the octets each side sent, as IMAP's logs them already.
      << "pop3_logout_format = top=%t/%p, retr=%r/%b, del=%d/%m, size=%s in=%i out=%o\n"
      << "default_internal_user = " << l.internalUser << "\n"
      << "default_internal_group = " << l.internalGroup << "\n"
      << "default_login_user = " << l.loginUser
      << "\n"
      // Dovecot refuses mail uids outside this range; system accounts lie below its default.
      << "first_valid_uid = " << l.mailUid << "\nlast_valid_uid = " << l.mailUid << "\n"
      << "first_valid_gid = " << l.mailGid << "\nlast_valid_gid = " << l.mailGid << "\n"
      << "ssl = yes\nssl_min_protocol = TLSv1.2\n"
      << "ssl_cert = <" << d << "/ssl/cert.pem\nssl_key = <" << d << "/ssl/key.pem\n"
      << "disable_plaintext_auth = no\nauth_mechanisms = plain login"
      << (l.oauth2IntrospectionUrl.empty() ? "" : " xoauth2 oauthbearer") << "\n"
      << "auth_failure_delay = 0 secs\n"
      << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << d
      << "/passwd\n"
      << (l.oauth2IntrospectionUrl.empty() ? "" : "  mechanisms = plain login\n") << "}\n";
  if (!l.oauth2IntrospectionUrl.empty())
    out << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " << d
        << "/dovecot-oauth2.conf.ext\n}\n";
  out << "userdb {\n  driver = static\n  args = uid=" << l.mailUid << " gid=" << l.mailGid
      << " home=" << d << "/mail/%u\n}\n"
      << "mail_location = maildir:~/Maildir\nnamespace inbox {\n  inbox = yes\n}\n";
  if (!l.imapCapability.empty()) out << "imap_capability = " << l.imapCapability << "\n";
  Services(out, l);
  return out.str();
}

}  // namespace testsupport
