// Message boxes shown to the person at the screen, behind an interface so that tests
// read them instead of waiting for a click.
#pragma once

#include <string>

namespace shield {

enum class MessageIcon { Information, Exclamation };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box with one OK button.
  virtual void Show(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

}  // namespace shield
