// A popup shield on a temporary registry hive with a fixed day and recorded message boxes.
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "popupshield/core/shield.h"
#include "tests/support/temp_dir.h"

namespace shieldtest {

class FixedClock : public shield::ShieldClock {
 public:
  shield::CalendarDay Today() const override { return day; }
  shield::CalendarDay day{"2024-05-15", 4};  // a Wednesday
};

struct ShownMessage {
  std::string caption;
  std::string text;
  shield::MessageIcon icon;
};

class RecordedMessages : public shield::MessageBoxes {
 public:
  void Show(const std::string& caption, const std::string& text,
            shield::MessageIcon icon) override {
    shown.push_back({caption, text, icon});
  }
  std::vector<ShownMessage> shown;
};

class ShieldFixture {
 public:
  ShieldFixture();

  // Creates the suite's key with Path pointing at the temporary folder.
  void InstallProduct();
  void SetValue(const std::string& name, const std::string& text);
  std::string Value(const std::string& name);  // "<missing>" when absent
  // Writes <install>/Language/<name>.ini with the given "id=text" lines.
  void WriteLanguage(const std::string& name, const std::vector<std::string>& lines);

  testsupport::TempDir dir;
  platform::Registry registry;
  FixedClock clock;
  RecordedMessages messages;
  shield::Shield shield;
};

}  // namespace shieldtest
