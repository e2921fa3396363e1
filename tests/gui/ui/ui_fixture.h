// What the window tests share: an install folder of their own, an AppState pointing at
// it, a check cycle stand-in that counts requests, and answers for modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <string>
#include <vector>

#include "mailfilter/store/app_state.h"
#include "mailfilter/ui/check_trigger.h"
#include "mailfilter/ui/modal.h"
#include "tests/support/temp_dir.h"

namespace uitest {

class FakeCheckTrigger : public ui::CheckTrigger {
 public:
  explicit FakeCheckTrigger(store::AppState& app) : app_(app) {}
  void StartCheck(bool manual) override { starts.push_back(manual); }
  void OnMainTimer(int timerId, engine::TimerControl&) override { ticks.push_back(timerId); }
  void ArmCheckTimer(engine::TimerControl& timers) override {
    timers.Arm(engine::kCheckTimerId, app_.Settings().checkIntervalMinutes * 60000);
  }

  std::vector<bool> starts;
  std::vector<int> ticks;

 private:
  store::AppState& app_;
};

// One modal dialog as the hook saw it.
struct SeenDialog {
  std::string className;
  std::string title;
  std::string text;  // message boxes only
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal dialog with answer (default: Rejected) and records it.
class ModalRecorder {
 public:
  using Answer = std::function<int(QDialog&)>;
  explicit ModalRecorder(Answer answer = {});
  const std::vector<SeenDialog>& Seen() const { return seen_; }

 private:
  std::vector<SeenDialog> seen_;
  Answer answer_;
  ui::ScopedModalHook hook_;
};

class UiTest : public ::testing::Test {
 protected:
  UiTest();

  // Writes Language/<name>.ini with the given [Vantrel] lines and makes it the language.
  void UseLanguage(const std::string& name, const std::string& lines);
  // The shipped English texts.
  void UseEnglish();
  // A shipped language file ("English", "German") as the current language.
  void UseShippedLanguage(const std::string& name);
  std::string SettingsFile() const { return testsupport::ReadFile(app.settingsPath); }

  testsupport::TempDir dir;
  store::AppState app;
  FakeCheckTrigger check{app};
};

// Saves a picture of the widget as <binary dir>/screenshots/<name>.png.
void SaveScreenshot(QWidget& widget, const std::string& name);

}  // namespace uitest
