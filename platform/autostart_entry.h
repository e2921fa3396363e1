// "Start at login": a freedesktop autostart entry, ~/.config/autostart/NAME.desktop
// ($XDG_CONFIG_HOME/autostart when that is set), which desktop sessions run at login.
#pragma once

#include <string>

namespace platform {

class AutostartEntry {
 public:
  // The entry of program (its file name without .desktop) in the user's autostart folder.
  static AutostartEntry ForProgram(const std::string& program, std::string entryText);
  AutostartEntry(std::string path, std::string entryText)
      : path_(std::move(path)), text_(std::move(entryText)) {}

  const std::string& Path() const { return path_; }
  // The entry is there and not hidden (a session skips an entry with Hidden=true).
  bool Enabled() const;
  // Writes the entry (creating the folder); false with *why when it cannot be written.
  bool Enable(std::string* why) const;
  // Removes the entry; false with *why when it is there and cannot be removed.
  bool Disable(std::string* why) const;

 private:
  std::string path_;
  std::string text_;
};

}  // namespace platform
