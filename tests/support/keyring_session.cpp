#include "tests/support/keyring_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/daemon_control.h"
#include "tests/support/temp_dir.h"

namespace testsupport {
namespace {

// A session bus that starts nothing on demand: without <servicedir> no Secret Service can
// be activated behind the test's back.
std::string BusConfig(const std::string& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
         socket +
         "</listen>\n  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

// Starts argv with extra environment, stdinText on its standard input, output to logFile.
pid_t SpawnWithInput(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& stdinText,
                     const std::string& logFile) {
  int input[2];
  if (::pipe(input) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], 0);
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close(input[1]);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(input[0]);
  if (pid > 0) (void)!::write(input[1], stdinText.data(), stdinText.size());
  ::close(input[1]);
  return pid;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Asks the bus whether org.freedesktop.secrets has an owner, until it has or time is up.
bool WaitForSecretService(const std::map<std::string, std::string>& env, const std::string& logFile,
                          int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::vector<std::string> ask = {
      FindProgram("dbus-send"),        "--session",
      "--dest=org.freedesktop.DBus",   "--print-reply",
      "/org/freedesktop/DBus",         "org.freedesktop.DBus.NameHasOwner",
      "string:org.freedesktop.secrets"};
  while (std::chrono::steady_clock::now() < deadline) {
    WriteFile(logFile, "");
    pid_t pid = SpawnWithInput(ask, env, "", logFile);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (ReadFile(logFile).find("boolean true") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

bool KeyringDaemonAvailable() {
  return !FindProgram("dbus-daemon").empty() && !FindProgram("gnome-keyring-daemon").empty() &&
         !FindProgram("dbus-send").empty();
}

KeyringSession* KeyringSession::Shared(std::string* error) {
  static std::unique_ptr<KeyringSession> session;
  static std::string startError;
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::unique_ptr<KeyringSession> made(new KeyringSession);
    if (made->Start(&startError)) session = std::move(made);
  }
  if (!session && error != nullptr) *error = startError;
  return session.get();
}

bool KeyringSession::Start(std::string* error) {
  if (!KeyringDaemonAvailable()) {
    *error = "dbus-daemon or gnome-keyring-daemon is not installed";
    return false;
  }
  std::string pattern = "/tmp/vkr-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "mkdtemp failed";
    return false;
  }
  dir_ = pattern;
  for (const char* sub : {"runtime", "data", "home"}) ::mkdir((dir_ + "/" + sub).c_str(), 0700);
  std::string socket = dir_ + "/bus";
  WriteFile(dir_ + "/bus.conf", BusConfig(socket));
  bus_ =
      SpawnLogged({FindProgram("dbus-daemon"), "--nofork", "--config-file=" + dir_ + "/bus.conf"},
                  dir_ + "/bus.log");
  if (bus_ < 0 || !WaitForFile(socket, 10000)) {
    *error = "dbus-daemon did not start: " + ReadFile(dir_ + "/bus.log");
    return false;
  }
  busAddress_ = "unix:path=" + socket;
  std::map<std::string, std::string> env = Environment();
  keyring_ = SpawnWithInput(
      {FindProgram("gnome-keyring-daemon"), "--foreground", "--unlock", "--components=secrets"},
      env, "test-keyring-password", dir_ + "/keyring.log");
  if (keyring_ < 0) {
    *error = "gnome-keyring-daemon did not start";
    return false;
  }
  for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
  // The daemon writes its keyring a moment before it owns its bus name; only once it owns
  // the name can a client find the Secret Service.
  if (!WaitForSecretService(env, dir_ + "/probe.log", 10000)) {
    *error = "gnome-keyring-daemon did not take its bus name: " + ReadFile(dir_ + "/keyring.log");
    return false;
  }
  return true;
}

KeyringSession::~KeyringSession() {
  if (keyring_ > 0) StopProcess(keyring_, 5000);
  if (bus_ > 0) StopProcess(bus_, 5000);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::map<std::string, std::string> KeyringSession::Environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
          {"XDG_DATA_HOME", dir_ + "/data"},
          {"HOME", dir_ + "/home"},
          {"XDG_RUNTIME_DIR", dir_ + "/runtime"}};
}

std::map<std::string, std::string> NoKeyringEnvironment(const std::string& dir) {
  // An address where no bus listens: libsecret fails at once, and without DISPLAY GLib
  // cannot start a bus of its own.
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/no-bus"}, {"DISPLAY", ""}};
}

}  // namespace testsupport
