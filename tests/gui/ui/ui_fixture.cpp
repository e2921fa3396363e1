#include "tests/gui/ui/ui_fixture.h"

#include <QDir>
#include <QPixmap>
#include <filesystem>

#include "mailfilter/ui/control_texts.h"
#include "platform/registry.h"

namespace uitest {

ModalRecorder::ModalRecorder(Answer answer)
    : answer_(std::move(answer)), hook_([this](QDialog& dialog) {
        SeenDialog seen{dialog.metaObject()->className(), ui::FromQt(dialog.windowTitle()), {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
          seen.text = ui::FromQt(box->text());
          seen.icon = box->icon();
        }
        seen_.push_back(seen);
        return answer_ ? answer_(dialog) : int(QDialog::Rejected);
      }) {}

UiTest::UiTest() {
  testsupport::IsolateEnvironment(dir.Path());
  app.installPath = dir.Path();
  app.settingsPath = dir.File("Settings.ini");
  app.texts.SetInstallPath(dir.Path());
}

void UiTest::UseLanguage(const std::string& name, const std::string& lines) {
  std::filesystem::create_directories(dir.File("Language"));
  testsupport::WriteFile(dir.File("Language/" + name + ".ini"), "[Vantrel]\r\n" + lines);
  platform::Registry registry;
  registry.CreateKey(platform::kProductKey);
  registry.SetString(platform::kProductKey, "Language", name);
}

void UiTest::UseEnglish() { UseShippedLanguage("English"); }

void UiTest::UseShippedLanguage(const std::string& name) {
  std::string texts = testsupport::ReadFile(std::string(VANTREL_SOURCE_DIR) +
                                            "/resources/Language/" + name + ".ini");
  std::filesystem::create_directories(dir.File("Language"));
  testsupport::WriteFile(dir.File("Language/" + name + ".ini"), texts);
  platform::Registry registry;
  registry.CreateKey(platform::kProductKey);
  registry.SetString(platform::kProductKey, "Language", name);
}

void SaveScreenshot(QWidget& widget, const std::string& name) {
  const QString folder = QStringLiteral(VANTREL_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  ASSERT_TRUE(widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png"));
}

}  // namespace uitest
