#include "tests/support/dovecot_server.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/daemon_control.h"
#include "tests/support/dovecot_config.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kMailAccount = "vmail";

bool SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Dovecot will not run mail processes as root, so as root the mail belongs to a system
// account of its own.
bool EnsureMailAccount(std::string* error) {
  if (getpwnam(kMailAccount) != nullptr) return true;
  std::string useradd = FindProgram("useradd");
  if (!useradd.empty()) {
    RunLogged({useradd, "--system", "--user-group", "--no-create-home", "--home-dir",
               "/nonexistent", "--shell", "/usr/sbin/nologin", kMailAccount},
              "/dev/null");
  }
  // A parallel test may have created it first; either way it must exist now.
  return getpwnam(kMailAccount) != nullptr ||
         SetError(error, "cannot create the system account vmail (useradd)");
}

std::string GroupName(gid_t gid) {
  group* g = getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  chmod(to.c_str(), mode);
}

}  // namespace

bool DovecotAvailable() { return !FindProgram("dovecot").empty(); }

std::string DovecotServer::CaFile() const { return SharedTestCerts().caFile; }

std::unique_ptr<DovecotServer> DovecotServer::Start(const std::vector<User>& users,
                                                    std::string* error) {
  if (!DovecotAvailable()) {
    SetError(error, "dovecot is not installed");
    return nullptr;
  }
  std::unique_ptr<DovecotServer> server(new DovecotServer);
  if (!server->Prepare(users, error) || !server->Launch(error) || !server->WaitReady(error))
    return nullptr;  // the destructor stops whatever started and removes the folder
  return server;
}

std::unique_ptr<DovecotServer> DovecotServer::StartWithOauth2(const std::vector<User>& users,
                                                              const std::string& introspectionUrl,
                                                              std::string* error) {
  if (!DovecotAvailable()) {
    SetError(error, "dovecot is not installed");
    return nullptr;
  }
  std::unique_ptr<DovecotServer> server(new DovecotServer);
  server->oauth2IntrospectionUrl_ = introspectionUrl;
  if (!server->Prepare(users, error) || !server->Launch(error) || !server->WaitReady(error))
    return nullptr;
  return server;
}

std::unique_ptr<DovecotServer> DovecotServer::StartAdvertising(const std::vector<User>& users,
                                                               const std::string& imapCapability,
                                                               std::string* error) {
  if (!DovecotAvailable()) {
    SetError(error, "dovecot is not installed");
    return nullptr;
  }
  std::unique_ptr<DovecotServer> server(new DovecotServer);
  server->imapCapability_ = imapCapability;
  if (!server->Prepare(users, error) || !server->Launch(error) || !server->WaitReady(error))
    return nullptr;
  return server;
}

DovecotServer::~DovecotServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

bool DovecotServer::Prepare(const std::vector<User>& users, std::string* error) {
  // Short on purpose: Dovecot's longest socket path must stay within 107 bytes.
  std::string pattern = "/tmp/vdc-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return SetError(error, "mkdtemp failed");
  dir_ = pattern;
  // Dovecot's unprivileged processes must be able to walk into the folder.
  chmod(dir_.c_str(), 0755);
  for (const char* sub : {"run", "state", "log", "mail", "ssl"})
    fs::create_directory(dir_ + "/" + sub);
  chmod((dir_ + "/mail").c_str(), 0755);
  asRoot_ = geteuid() == 0;
  if (asRoot_ && !EnsureMailAccount(error)) return false;
  passwd* owner = asRoot_ ? getpwnam(kMailAccount) : getpwuid(geteuid());
  if (owner == nullptr) return SetError(error, "cannot find the mail account");
  mailUid_ = owner->pw_uid;
  mailGid_ = owner->pw_gid;
  internalUser_ = asRoot_ ? "dovecot" : owner->pw_name;
  internalGroup_ = asRoot_ ? "dovecot" : GroupName(getegid());
  const TestCerts& certs = SharedTestCerts();
  CopyFile(certs.goodCert, dir_ + "/ssl/cert.pem", 0644);
  CopyFile(certs.goodKey, dir_ + "/ssl/key.pem", 0600);
  std::string passwdFile = dir_ + "/passwd";
  std::string entries;
  for (const User& user : users) entries += user.name + ":{PLAIN}" + user.password + "::::::\n";
  WriteFile(passwdFile, entries);
  if (asRoot_) {
    // The auth process runs as dovecot and must read the password file.
    group* dovecot = getgrnam("dovecot");
    if (dovecot == nullptr || chown(passwdFile.c_str(), 0, dovecot->gr_gid) != 0)
      return SetError(error, "cannot give the password file to group dovecot");
  }
  chmod(passwdFile.c_str(), 0640);
  for (const User& user : users)
    if (!MakeMailbox(user.name, error)) return false;
  return true;
}

bool DovecotServer::MakeMailbox(const std::string& user, std::string* error) {
  std::string home = dir_ + "/mail/" + user;
  std::error_code ec;
  for (const char* sub : {"new", "cur", "tmp"})
    fs::create_directories(home + "/Maildir/" + sub, ec);
  for (const std::string& path : {home, home + "/Maildir", home + "/Maildir/new",
                                  home + "/Maildir/cur", home + "/Maildir/tmp"}) {
    if (chown(path.c_str(), mailUid_, mailGid_) != 0 || chmod(path.c_str(), 0700) != 0)
      return SetError(error, "cannot prepare the mailbox of " + user);
  }
  return true;
}

bool DovecotServer::Launch(std::string* error) {
  const std::string config = dir_ + "/dovecot.conf";
  const std::string startLog = dir_ + "/log/start.log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<int> ports = FreeLoopbackPorts(4);
    if (ports.size() != 4) return SetError(error, "no free ports on 127.0.0.1");
    DovecotLayout layout{dir_,
                         ports[0],
                         ports[1],
                         ports[2],
                         ports[3],
                         asRoot_,
                         mailUid_,
                         mailGid_,
                         internalUser_,
                         internalGroup_,
                         asRoot_ ? "dovenull" : internalUser_,
                         oauth2IntrospectionUrl_,
                         imapCapability_};
    WriteFile(config, DovecotConfig(layout));
    if (!oauth2IntrospectionUrl_.empty())
      WriteFile(dir_ + "/dovecot-oauth2.conf.ext", DovecotOauth2Config(layout));
    WriteFile(startLog, "");
    int rc = RunLogged({FindProgram("dovecot"), "-c", config}, startLog);
    if (rc == 0) {
      pop3Port_ = ports[0];
      imapPort_ = ports[1];
      pop3sPort_ = ports[2];
      imapsPort_ = ports[3];
      return true;
    }
    // Another process took a port between our probe and Dovecot's bind: try new ones.
    std::string output = ReadFile(startLog) + LogText();
    if (output.find("Address already in use") == std::string::npos)
      return SetError(error, "dovecot did not start (exit " + std::to_string(rc) + "): " + output);
  }
  return SetError(error, "dovecot did not start: ports kept being taken");
}

bool DovecotServer::WaitReady(std::string* error) {
  using namespace std::chrono_literals;
  const std::string pidFile = dir_ + "/run/master.pid";
  for (int i = 0; i < 100 && master_ <= 0; ++i) {
    master_ = atoi(ReadFile(pidFile).c_str());
    if (master_ <= 0) std::this_thread::sleep_for(20ms);
  }
  if (master_ <= 0) return SetError(error, "dovecot wrote no master.pid: " + LogText());
  for (int port : {pop3Port_, imapPort_, pop3sPort_, imapsPort_}) {
    int tries = 0;
    while (!PortAnswers(port)) {
      if (++tries > 100 || ProcessGone(master_))
        return SetError(
            error, "dovecot is not answering on port " + std::to_string(port) + ": " + LogText());
      std::this_thread::sleep_for(20ms);
    }
  }
  return true;
}

void DovecotServer::Stop() {
  if (master_ > 0) StopProcess(master_, 10000);
  master_ = -1;
}

std::string DovecotServer::LogText() const { return ReadFile(dir_ + "/log/dovecot.log"); }

}  // namespace testsupport
