// The mail filter's windows as a user of each shipped language sees them: installed with
// `mailfilter setup`, the language chosen in the registry as the popup shield's language
// dialog leaves it, then every node of the settings tree and the dialogs behind the pages
// shown. A control must not keep the English text of an id that the language translates,
// and a translated text must fit its button or label.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mailfilter/app/commands.h"
#include "mailfilter/store/startup.h"
#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/config_window.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/history_window.h"
#include "mailfilter/ui/settings_tree.h"
#include "mailfilter/ui/spam_words_page.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace acceptance {
namespace {

const std::string kLanguageFolder = std::string(VANTREL_SOURCE_DIR) + "/resources/Language";

using LanguageFile = std::map<std::string, std::string>;

LanguageFile ReadLanguageFile(const std::string& path) {
  LanguageFile texts;
  std::istringstream in(testsupport::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line[0] == '[' || line[0] == ';') continue;
    texts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return texts;
}

// English texts that the language gives differently under every id that has them: a
// control still showing one of them missed its translation.
std::set<std::string> UntranslatedEnglish(const LanguageFile& english, const LanguageFile& other) {
  std::set<std::string> translated, kept;
  for (const auto& [id, text] : english) {
    auto found = other.find(id);
    if (found != other.end() && found->second != text) {
      translated.insert(text);
    } else {
      kept.insert(text);
    }
  }
  std::set<std::string> result;
  for (const std::string& text : translated) {
    if (!kept.count(text) && text.find('*') == std::string::npos) result.insert(text);
  }
  return result;
}

std::vector<std::string> ShippedLanguages() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kLanguageFolder)) {
    if (entry.path().extension() == ".ini") names.push_back(entry.path().stem().string());
  }
  return names;
}

QString WithoutMnemonic(QString text) {
  return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// The room a control's style leaves for its text, or an empty rect for controls whose
// text may wrap or scroll.
QRect TextRoom(QWidget& control) {
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    if (qobject_cast<QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (!qobject_cast<QPushButton*>(button) && element == QStyle::SE_PushButtonContents) return {};
    return button->style()->subElementRect(element, &option, button);
  }
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    if (label->wordWrap() || label->text().contains(QLatin1Char('\n'))) return {};
    return label->contentsRect();
  }
  return {};
}

QString TextOf(QWidget& control) {
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(&control)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(&control)) return group->title();
  return {};
}

class NoCheck : public ui::CheckTrigger {
 public:
  void StartCheck(bool) override {}
  void OnMainTimer(int, engine::TimerControl&) override {}
  void ArmCheckTimer(engine::TimerControl&) override {}
};

class ShippedLanguageWindowsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    testsupport::IsolateEnvironment(dir_.Path());
    const std::string install = dir_.File("install");
    std::string arg0 = "mailfilter", arg1 = "setup", arg2 = install;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    ASSERT_EQ(app::RunSetupCommand(3, argv), 0);
    platform::Registry registry;
    ASSERT_TRUE(registry.SetString(platform::kProductKey, "Language", GetParam()));
    ASSERT_EQ(store::RunStartup(app_), store::StartupResult::Started);
    store::LoadRulesAndSpamTable(app_);
    app_.history.Append({"Sat, 14 Feb 2004", "friend@example.test", "Lunch?", "", "See you"});

    english_ = ReadLanguageFile(kLanguageFolder + "/English.ini");
    untranslated_ = UntranslatedEnglish(
        english_, ReadLanguageFile(kLanguageFolder + "/" + GetParam() + ".ini"));
  }

  static void Show(QWidget& window) {
    window.show();
    QApplication::processEvents();
  }

  // Looks at every control of the window that is on screen now.
  void Inspect(QWidget& window, const std::string& where) {
    for (QWidget* control : window.findChildren<QWidget*>()) {
      if (!control->isVisibleTo(&window) || control->window() != &window) continue;
      const QString text = TextOf(*control);
      if (text.isEmpty()) continue;
      const std::string shown = ui::FromQt(text);
      const int id = ui::ControlIdOf(*control);
      EXPECT_EQ(untranslated_.count(shown), 0u)
          << where << ": control " << id << " still shows the English \"" << shown << "\"";
      const QRect room = TextRoom(*control);
      if (room.isEmpty()) continue;
      const int needed = control->fontMetrics().horizontalAdvance(WithoutMnemonic(text));
      EXPECT_LE(needed, room.width()) << where << ": control " << id << " cuts \"" << shown
                                      << "\" (" << needed << " px in " << room.width() << ")";
    }
  }

  void ShowAndInspect(QWidget& window, const std::string& where) {
    Show(window);
    Inspect(window, where);
    window.hide();
  }

  testsupport::TempDir dir_;
  store::AppState app_;
  NoCheck check_;
  LanguageFile english_;
  std::set<std::string> untranslated_;
};

TEST_P(ShippedLanguageWindowsTest, EveryPageShowsTheLanguageAndFitsItsTexts) {
  ui::ConfigWindow window(app_, check_);
  Show(window);
  window.Tree()->expandAll();
  for (int code = 0; code <= 16; ++code) {
    window.ShowNode(code);
    QApplication::processEvents();
    Inspect(window, "node " + std::to_string(code));
  }
  window.hide();

  ui::HistoryWindow& history = window.FilterOptions()->History();
  history.PrepareOpening();
  ShowAndInspect(history, "Mail History");
  // Every column heading whole, in every language.
  const QHeaderView* headings = history.findChild<QTableView*>()->horizontalHeader();
  for (int column = 0; column < headings->count(); ++column)
    EXPECT_GE(headings->sectionSize(column), headings->sectionSizeHint(column))
        << "Mail History column " << column;
  ShowAndInspect(window.SpamWords()->AddDialog(), "Add new spam word");
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedLanguageWindowsTest,
                         ::testing::ValuesIn(ShippedLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace acceptance
