// One popup shield per user and display: a second copy would count every marked popup
// again (both see the mark before either takes it away).
#pragma once

#include <memory>
#include <string>

namespace shield {

class ShieldInstanceLock {
 public:
  // Takes the lock for the display (as $DISPLAY names it); nullptr with *error when
  // another shield of this user holds it or the lock cannot be made.
  static std::unique_ptr<ShieldInstanceLock> Take(const std::string& display, std::string* error);
  ~ShieldInstanceLock();
  ShieldInstanceLock(const ShieldInstanceLock&) = delete;
  ShieldInstanceLock& operator=(const ShieldInstanceLock&) = delete;

 private:
  explicit ShieldInstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The display a name stands for: ":0", ":0.0" and "unix:0" are one display, and its
// screen number does not matter (window titles of every screen are watched through one
// connection).
std::string DisplayKey(const std::string& display);

}  // namespace shield
