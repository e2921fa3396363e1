#include "tests/support/mailutils_server.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/daemon_control.h"
#include "tests/support/mailutils_watchdog.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;

bool SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// One daemon's configuration. Everything it touches lies inside dir: no syslog, the
// virtual-domain password file, maildir mailboxes, a lock folder of its own (without it
// pop3d wants /var/lock/subsys/mail and answers PASS with "[IN-USE] Mailbox in use").
std::string DaemonConfig(const std::string& dir, const std::string& name, int plainPort,
                         int tlsPort) {
  std::ostringstream out;
  out << "logging { syslog false; }\n"
      << "auth { authentication generic; authorization virtdomain; }\n"
      << "virtdomain { passwd-dir \"" << dir << "/virt\"; }\n"
      << "mailbox { mailbox-type maildir; }\n"
      << "mandatory-locking { enable true; lock-directory \"" << dir << "/lock\"; }\n"
      << "tls { ssl-certificate-file \"" << dir << "/ssl/cert.pem\"; ssl-key-file \"" << dir
      << "/ssl/key.pem\"; }\n"
      << "mode daemon;\n"
      // In the folder, so that parallel servers do not share one.
      << "pidfile \"" << dir << "/" << name
      << ".pid\";\n"
      // ondemand: plain, and TLS after STLS / STARTTLS; connection: TLS from the first byte.
      << "server 127.0.0.1:" << plainPort << " { tls-mode ondemand; }\n"
      << "server 127.0.0.1:" << tlsPort << " { tls-mode connection; }\n";
  return out.str();
}

// The SHA-512 crypt() form the virtual-domain password file wants.
std::string CryptedPassword(const std::string& password, const std::string& scratch) {
  WriteFile(scratch, "");
  if (RunLogged({FindProgram("openssl"), "passwd", "-6", password}, scratch) != 0) return "";
  std::string hash = ReadFile(scratch);
  fs::remove(scratch);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash.rfind("$6$", 0) == 0 ? hash : "";
}

bool Exited(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

// Until the daemon has tried to open all its listeners, which it reports with "started"
// on stderr. A listener that cannot bind is only logged: the daemon then runs on without
// it, so the log is the one place that tells. false when it exited (reaped here) or
// took more than about three seconds.
bool WaitForStart(pid_t pid, const std::string& logFile, bool* exited) {
  for (int tries = 0; ReadFile(logFile).find(") started") == std::string::npos; ++tries) {
    if (Exited(pid)) return *exited = true, false;
    if (tries > 150) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool WaitForPorts(std::initializer_list<int> ports) {
  for (int port : ports) {
    for (int tries = 0; !PortAnswers(port); ++tries) {
      if (tries > 150) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  return true;
}

}  // namespace

bool MailutilsAvailable() {
  return !FindProgram("pop3d").empty() && !FindProgram("imap4d").empty() &&
         !FindProgram("openssl").empty();
}

std::string MailutilsServer::CaFile() const { return SharedTestCerts().caFile; }

std::unique_ptr<MailutilsServer> MailutilsServer::Start(const std::vector<User>& users,
                                                        std::string* error) {
  if (!MailutilsAvailable()) {
    SetError(error, "mailutils pop3d and imap4d are not installed");
    return nullptr;
  }
  std::unique_ptr<MailutilsServer> server(new MailutilsServer);
  if (!server->Prepare(users, error) || !server->Launch(error))
    return nullptr;  // the destructor stops whatever started and removes the folder
  if (!server->watchdog_->Watch({server->pop3d_, server->imap4d_}, server->dir_)) {
    SetError(error, "cannot start the watchdog of the daemons");
    return nullptr;
  }
  return server;
}

MailutilsServer::MailutilsServer() : watchdog_(std::make_unique<DaemonWatchdog>()) {}

MailutilsServer::~MailutilsServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool MailutilsServer::Prepare(const std::vector<User>& users, std::string* error) {
  std::string pattern = "/tmp/vmu-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return SetError(error, "mkdtemp failed");
  dir_ = pattern;
  chmod(dir_.c_str(), 0755);
  for (const char* sub : {"virt", "lock", "log", "ssl", "home"})
    fs::create_directory(dir_ + "/" + sub);
  const TestCerts& certs = SharedTestCerts();
  fs::copy_file(certs.goodCert, dir_ + "/ssl/cert.pem");
  fs::copy_file(certs.goodKey, dir_ + "/ssl/key.pem");
  // The daemons refuse a private key that others may read.
  chmod((dir_ + "/ssl/key.pem").c_str(), 0600);
  std::string passwdLines;
  for (const User& user : users)
    if (!AddUser(user, &passwdLines, error)) return false;
  // The file is named after the domain users log in with.
  WriteFile(dir_ + "/virt/localhost", passwdLines);
  chmod((dir_ + "/virt/localhost").c_str(), 0600);
  return true;
}

bool MailutilsServer::AddUser(const User& user, std::string* passwdLines, std::string* error) {
  std::string hash = CryptedPassword(user.password, dir_ + "/log/openssl.out");
  if (hash.empty()) return SetError(error, "openssl passwd failed for " + user.name);
  const std::string home = dir_ + "/home/" + user.name;
  std::error_code ec;
  for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(home + "/INBOX/" + sub, ec);
  if (ec) return SetError(error, "cannot make the mailbox of " + user.name);
  // The sessions run as this account: the test's own, so the mail stays the test's.
  *passwdLines += user.name + ":" + hash + ":" + std::to_string(getuid()) + ":" +
                  std::to_string(getgid()) + "::" + home + ":/bin/false\n";
  return true;
}

bool MailutilsServer::Launch(std::string* error) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<int> ports = FreeLoopbackPorts(4);
    if (ports.size() != 4) return SetError(error, "no free ports on 127.0.0.1");
    bool portTaken = false;
    if (LaunchOnce(ports, &portTaken, error)) return true;
    Stop();
    // Another process took a port between our probe and the daemon's bind: try new ones.
    if (!portTaken) return false;
  }
  return SetError(error, "mailutils did not start: ports kept being taken");
}

bool MailutilsServer::LaunchOnce(const std::vector<int>& ports, bool* portTaken,
                                 std::string* error) {
  pop3Port_ = ports[0];
  imapPort_ = ports[1];
  pop3sPort_ = ports[2];
  imapsPort_ = ports[3];
  struct Daemon {
    const char* name;
    int plainPort, tlsPort;
    pid_t* pid;
  };
  for (const Daemon& d : {Daemon{"pop3d", pop3Port_, pop3sPort_, &pop3d_},
                          Daemon{"imap4d", imapPort_, imapsPort_, &imap4d_}}) {
    const std::string config = dir_ + "/" + d.name + ".conf";
    const std::string log = dir_ + "/log/" + d.name + ".log";
    WriteFile(config, DaemonConfig(dir_, d.name, d.plainPort, d.tlsPort));
    WriteFile(log, "");
    // In the foreground as our own child, so that its start-up errors reach the log and
    // its exit is seen at once.
    *d.pid = SpawnLogged({FindProgram(d.name), "--config-file=" + config, "--foreground"}, log);
    if (*d.pid < 0) return SetError(error, std::string("cannot start ") + d.name);
    bool exited = false;
    bool started = WaitForStart(*d.pid, log, &exited);
    if (exited) *d.pid = -1;  // reaped already
    const std::string output = ReadFile(log);
    if (output.find("Address already in use") != std::string::npos) {
      *portTaken = true;
      return SetError(error, std::string(d.name) + ": " + output);
    }
    if (!started || !WaitForPorts({d.plainPort, d.tlsPort}))
      return SetError(error, std::string(d.name) + " is not answering: " + output);
  }
  return true;
}

void MailutilsServer::Stop() {
  watchdog_->Release();
  for (pid_t* pid : {&pop3d_, &imap4d_}) {
    if (*pid > 0) {
      StopProcess(*pid, 5000);
      waitpid(*pid, nullptr, 0);  // our own child: reap it
    }
    *pid = -1;
  }
}

std::string MailutilsServer::LogText() const {
  return ReadFile(dir_ + "/log/pop3d.log") + ReadFile(dir_ + "/log/imap4d.log");
}

}  // namespace testsupport
