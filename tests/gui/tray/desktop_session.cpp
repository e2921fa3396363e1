#include "tests/gui/tray/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/run_program.h"

namespace traytest {
namespace {

using namespace std::chrono_literals;

bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  const int devNull = ::open("/dev/null", O_RDWR);
  ::dup2(devNull, 0);
  ::dup2(devNull, 1);
  ::dup2(devNull, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

std::unique_ptr<DesktopSession> DesktopSession::Start(std::string* missing) {
  for (const char* tool :
       {"Xvfb", "openbox", "trayer", "dbus-daemon", "xwininfo", "xdotool", "xprop"}) {
    if (!OnPath(tool)) {
      *missing = tool;
      return nullptr;
    }
  }
  std::unique_ptr<DesktopSession> session(new DesktopSession());
  int fds[2];
  if (::pipe(fds) != 0) return nullptr;
  session->pids_.push_back(Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                  "-screen", "0", "1024x768x24"},
                                 ""));
  ::close(fds[1]);
  const std::string number = ReadLine(fds[0]);
  ::close(fds[0]);
  if (number.empty()) {
    *missing = "Xvfb (did not start)";
    return nullptr;
  }
  session->display_ = ":" + number;
  session->pids_.push_back(Spawn({"openbox", "--sm-disable"}, session->display_));
  session->pids_.push_back(
      Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
             "200", "--heighttype", "pixel", "--height", "32"},
            session->display_));
  // dbus-daemon forks and prints the bus address and its process id when the bus is up.
  auto bus = testsupport::RunProgram("/usr/bin/dbus-daemon",
                                     {"--session", "--fork", "--print-address=1", "--print-pid=1"});
  std::istringstream lines(bus.out);
  std::string pid;
  std::getline(lines, session->busAddress_);
  std::getline(lines, pid);
  if (bus.exitCode != 0 || session->busAddress_.empty() || pid.empty()) {
    *missing = "dbus-daemon (did not start): " + bus.err;
    return nullptr;
  }
  session->pids_.insert(session->pids_.begin(), static_cast<pid_t>(std::stol(pid)));
  // The tray is up once trayer's panel is there.
  WindowPlace panel;
  for (int i = 0; i < 250 && !FindWindow(session->display_, "(\"panel\" \"trayer\")", &panel); ++i)
    std::this_thread::sleep_for(20ms);
  if (panel.width == 0) {
    *missing = "trayer (no panel appeared)";
    return nullptr;
  }
  return session;
}

DesktopSession::~DesktopSession() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(*it, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(20ms);
    if (::kill(*it, 0) == 0) ::kill(*it, SIGKILL);
    ::waitpid(*it, nullptr, WNOHANG);
  }
}

std::string XTool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> rest(args.begin() + 1, args.end());
  return testsupport::RunProgram("/usr/bin/" + args[0], rest, {{"DISPLAY", display}}, "", 30).out;
}

bool FindWindow(const std::string& display, const std::string& marker, WindowPlace* place) {
  std::istringstream tree(XTool(display, {"xwininfo", "-root", "-tree"}));
  // "0x600006 "mailfilter": ("mailfilter" "mailfilter")  22x30+0+0  +1001+1"
  static const std::regex geometry(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
  for (std::string line; std::getline(tree, line);) {
    std::smatch m;
    if (line.find(marker) == std::string::npos || !std::regex_search(line, m, geometry)) continue;
    *place = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    return true;
  }
  return false;
}

}  // namespace traytest
