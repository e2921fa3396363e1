// A private desktop keyring for the tests: a D-Bus session bus of its own (no services
// started on demand, so nothing else can answer) and gnome-keyring-daemon on it, its login
// keyring created and unlocked with a test password, all in a private folder.
//
// libsecret keeps its bus connection for the rest of the process, so one keyring serves
// the whole process: Shared() starts it at first use and points DBUS_SESSION_BUS_ADDRESS
// at it. NoKeyringEnvironment() gives a child process an environment without any bus.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace testsupport {

bool KeyringDaemonAvailable();  // dbus-daemon and gnome-keyring-daemon are installed

class KeyringSession {
 public:
  // nullptr and *error when it cannot start; the process's environment then points at no
  // bus. Stopped when the process exits.
  static KeyringSession* Shared(std::string* error);
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  const std::string& BusAddress() const { return busAddress_; }
  // The variables a child needs to reach this keyring.
  std::map<std::string, std::string> Environment() const;

 private:
  KeyringSession() = default;
  bool Start(std::string* error);
  std::string dir_, busAddress_;
  pid_t bus_ = -1, keyring_ = -1;
};

// The variables that leave a child without a session bus, so without a keyring.
std::map<std::string, std::string> NoKeyringEnvironment(const std::string& dir);

}  // namespace testsupport
