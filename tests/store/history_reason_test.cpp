// The reason column's text, shared by the history window and the terminal commands.
#include "mailfilter/store/history_reason.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

TEST(HistoryReasonTest, LanguageTextOfTheLeadingIdWithItsFirstLineBreakRemoved) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.File("Language"));
  testsupport::WriteFile(dir.File("Language/English.ini"),
                         "[Vantrel]\r\n23003=Sender is on the blocked list\r\n"
                         "23006=Too many*spam words*\r\n");
  const lang::LanguageTexts texts = lang::LanguageTexts::ForPopupShield(dir.Path(), "English");
  const struct {
    const char* reason;
    const char* shown;
  } cases[] = {
      {"23003", "Sender is on the blocked list"},
      // The life-time sentence after the id is not part of the column.
      {"23003 Mail has exceeded its life time at the server\n", "Sender is on the blocked list"},
      // atoi: leading white space and a sign are read, digits end at the first other byte.
      {"  +23003abc", "Sender is on the blocked list"},
      // Only the first CR and the first LF go; the second break stays.
      {"23006", "Too manyspam words\r\n"},
      {"23004", ""},  // no text and no default
      {" Mail has exceeded its life time at the server\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(store::ReasonIdText(texts, c.reason), c.shown) << c.reason;
}

}  // namespace
