// Hidden windows found by title and the numbered messages posted to them.
//
// A program registers its hidden window under the window's title; another program posts
// a message number to that title. Each window is a Unix domain socket named after its
// title in a folder only the user can open ($XDG_RUNTIME_DIR/vantrel-windows, else
// /tmp/vantrel-windows-<uid>, else $HOME/.cache/vantrel-windows when another user holds
// that name), so no other user can post.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

std::string HiddenWindowFolder();

class HiddenWindow {
 public:
  // Registers the title. Fails (nullptr, *error set) when a live window of that title
  // exists already or the socket cannot be made; a stale socket left by a crash is
  // replaced.
  static std::unique_ptr<HiddenWindow> Register(const std::string& title, std::string* error);
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;

  // Readable when a message waits; for an event loop's socket notifier.
  int Fd() const { return fd_; }
  // The next posted message, if one waits (never blocks).
  std::optional<uint32_t> TakeMessage();
  // Waits up to timeoutMs (-1: for ever) for the next message.
  std::optional<uint32_t> WaitMessage(int timeoutMs);

 private:
  HiddenWindow(int fd, std::string path, int lockFd, std::string lockPath)
      : fd_(fd), path_(std::move(path)), lockFd_(lockFd), lockPath_(std::move(lockPath)) {}
  int fd_;
  std::string path_;
  int lockFd_;  // held while the window lives: two programs never both own a title
  std::string lockPath_;
};

// Posts a message to the window of that title. Fails with a clear *error when no
// running program has registered it.
bool PostWindowMessage(const std::string& title, uint32_t message, std::string* error);
// Whether a running program has registered the title.
bool HiddenWindowExists(const std::string& title);

}  // namespace platform
