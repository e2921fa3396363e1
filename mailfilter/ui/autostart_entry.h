// "Start at login": the freedesktop autostart entry ~/.config/autostart/mailfilter.desktop
// ($XDG_CONFIG_HOME/autostart when that is set), which desktop sessions run at login.
#pragma once

#include <string>

namespace ui {

class AutostartEntry {
 public:
  // The entry's path from the environment.
  AutostartEntry();
  explicit AutostartEntry(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  // The entry is there and not hidden (a session skips an entry with Hidden=true).
  bool Enabled() const;
  // Writes the entry (creating the folder); false with *why when it cannot be written.
  bool Enable(std::string* why) const;
  // Removes the entry; false with *why when it is there and cannot be removed.
  bool Disable(std::string* why) const;

 private:
  std::string path_;
};

}  // namespace ui
