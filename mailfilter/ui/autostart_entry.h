// "Start at login" of the mail filter: its autostart entry mailfilter.desktop.
#pragma once

#include <string>

#include "platform/autostart_entry.h"

namespace ui {

class AutostartEntry : public platform::AutostartEntry {
 public:
  // The entry's path from the environment.
  AutostartEntry();
  explicit AutostartEntry(std::string path);
};

}  // namespace ui
