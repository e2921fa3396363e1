#include "tests/popupshield/support/x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/x11/xcb_session.h"

namespace shieldtest {
namespace {

using namespace std::chrono_literals;

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// A round trip: every request sent before it has been carried out by the server.
void Sync(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void StopByPid(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Xvfb picks a free display itself and writes its number to the pipe when ready.
pid_t SpawnXvfb(int writeFd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  dup2(devNull, 2);
  const std::string fd = std::to_string(writeFd);
  execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
         "1280x1024x24", static_cast<char*>(nullptr));
  _exit(127);
}

std::string ReadDisplayNumber(int readFd) {
  std::string digits;
  char c = 0;
  while (read(readFd, &c, 1) == 1 && c != '\n') digits.push_back(c);
  return digits;
}

}  // namespace

std::unique_ptr<XServer> XServer::Start(bool withWindowManager) {
  return Start(withWindowManager ? WindowManager::Openbox : WindowManager::None);
}

std::unique_ptr<XServer> XServer::Start(WindowManager manager) {
  const bool withWindowManager = manager != WindowManager::None;
  const char* program = manager == WindowManager::Twm ? "twm" : "openbox";
  if (!OnPath("Xvfb") || (withWindowManager && !OnPath(program))) return nullptr;
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  std::unique_ptr<XServer> server(new XServer());
  server->serverPid_ = SpawnXvfb(fds[1]);
  close(fds[1]);
  const std::string number = ReadDisplayNumber(fds[0]);
  close(fds[0]);
  if (number.empty()) return nullptr;
  server->display_ = ":" + number;
  if (!withWindowManager) return server;

  server->managerPid_ = fork();
  if (server->managerPid_ == 0) {
    setenv("DISPLAY", server->display_.c_str(), 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (manager == WindowManager::Twm) {
      // By default twm waits for a click to place each new window, and asks for fonts
      // that a bare Xvfb lacks ("fixed" is built in).
      char config[] = "/tmp/vantrel-twmrc-XXXXXX";
      const int fd = mkstemp(config);
      std::string text = "RandomPlacement\nUsePPosition \"on\"\n";
      for (const char* font :
           {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"}) {
        text += std::string(font) + " \"fixed\"\n";
      }
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        _exit(127);
      }
      close(fd);
      execlp("twm", "twm", "-f", config, static_cast<char*>(nullptr));
    } else {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  if (!server->WaitForWindowManager(manager)) return nullptr;
  return server;
}

void XServer::KillWindowManager() {
  if (managerPid_ <= 0) return;
  kill(managerPid_, SIGKILL);
  waitpid(managerPid_, nullptr, 0);
  managerPid_ = -1;
}

bool XServer::WaitForWindowManager(WindowManager manager) {
  if (manager == WindowManager::Twm) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      TestWindows probe(display_);
      if (probe.WaitUntilFramed(probe.Create("probe"))) return true;
    }
    return false;
  }
  std::string error;
  auto session = platform::x11::XcbSession::Open(display_, &error);
  if (!session) return false;
  for (int i = 0; i < 250; ++i) {
    auto cookie = xcb_get_property(session->Connection(), 0, session->Root(),
                                   session->AtomsOf().netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(session->Connection(), cookie, nullptr);
    const bool ready = reply != nullptr && reply->type == XCB_ATOM_WINDOW;
    std::free(reply);
    if (ready) break;
    std::this_thread::sleep_for(20ms);
  }
  // The check window comes before the manager takes over mapping; a probe window that
  // it lists shows that it manages new windows.
  for (int attempt = 0; attempt < 5; ++attempt) {
    TestWindows probe(display_);
    probe.Create("probe");
    if (probe.WaitUntilManaged()) return true;
  }
  return false;
}

XServer::~XServer() {
  StopByPid(managerPid_);
  StopByPid(serverPid_);
}

TestWindows::TestWindows(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  netWmName_ = Intern(connection_, "_NET_WM_NAME");
  utf8String_ = Intern(connection_, "UTF8_STRING");
  netClientList_ = Intern(connection_, "_NET_CLIENT_LIST");
}

TestWindows::~TestWindows() { xcb_disconnect(connection_); }

xcb_window_t TestWindows::Create(const std::string& title) {
  const xcb_window_t window = CreateWithWmNameOnly(title);
  Rename(window, title);
  return window;
}

xcb_window_t TestWindows::CreateWithWmNameOnly(const std::string& latin1Title) {
  const xcb_window_t window = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 100, 60, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, static_cast<uint32_t>(latin1Title.size()), latin1Title.data());
  xcb_map_window(connection_, window);
  Sync(connection_);
  windows_.push_back(window);
  return window;
}

void TestWindows::Rename(xcb_window_t window, const std::string& title) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8String_, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  Sync(connection_);
}

void TestWindows::Destroy(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  Sync(connection_);
  std::erase(windows_, window);
}

std::string TestWindows::TitleOf(xcb_window_t window) {
  xcb_atom_t atoms[] = {netWmName_, XCB_ATOM_WM_NAME};
  for (xcb_atom_t atom : atoms) {
    auto cookie =
        xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
      std::string title(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
      return title;
    }
    std::free(reply);
  }
  return std::string();
}

bool TestWindows::WaitUntilManaged() {
  for (int i = 0; i < 100; ++i) {
    auto cookie = xcb_get_property(connection_, 0, root_, netClientList_, XCB_ATOM_WINDOW, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    size_t listed = 0;
    if (reply != nullptr && reply->type == XCB_ATOM_WINDOW) {
      auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
      const int n = xcb_get_property_value_length(reply) / 4;
      for (xcb_window_t w : windows_) {
        if (std::find(ids, ids + n, w) != ids + n) ++listed;
      }
    }
    std::free(reply);
    if (listed == windows_.size()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool TestWindows::WaitUntilFramed(xcb_window_t window) {
  for (int i = 0; i < 100; ++i) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    const bool framed = tree != nullptr && tree->parent != root_;
    std::free(tree);
    if (framed) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void TestWindows::SetProperty(xcb_window_t window, const std::string& name, const std::string& type,
                              const std::string& bytes) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Intern(connection_, name.c_str()),
                      Intern(connection_, type.c_str()), 8, static_cast<uint32_t>(bytes.size()),
                      bytes.data());
  Sync(connection_);
}

TestWindows::Property TestWindows::PropertyOf(xcb_window_t window, const std::string& name) {
  Property property;
  auto cookie = xcb_get_property(connection_, 0, window, Intern(connection_, name.c_str()),
                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
  if (reply != nullptr && reply->type != XCB_ATOM_NONE) {
    property.present = true;
    property.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
    xcb_get_atom_name_reply_t* typeName =
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, reply->type), nullptr);
    if (typeName != nullptr) {
      property.type.assign(xcb_get_atom_name_name(typeName),
                           static_cast<size_t>(xcb_get_atom_name_name_length(typeName)));
    }
    std::free(typeName);
  }
  std::free(reply);
  return property;
}

}  // namespace shieldtest
