#include "mailfilter/store/character_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace store {
namespace {

struct FilterCase {
  const char* label;
  std::string input;
  FilterMode mode;
  const char* extra;
  std::string output;
  bool removed;
};

TEST(CharacterFilterTest, KeepsWhatEachModeAllows) {
  using enum FilterMode;
  const FilterCase cases[] = {
      {"empty", "", UserName, "", "", false},
      {"clean server name", "mail.my-isp.example", ServerName, "", "mail.my-isp.example", false},
      {"clean user name with - _ @", "jean-luc_x@home", UserName, "", "jean-luc_x@home", false},
      {"_ and @ only in user-name mode", "a_b@c", ServerName, "", "abc", true},
      {"two forbidden in a row", "ab#$cd", UserName, "", "abcd", true},
      {"space removed", "my server", ServerName, "", "myserver", true},
      {"extra allowed *", "*", UserName, "*", "*", false},
      {"* without extra", "a*b", ServerName, "", "ab", true},
      {"no mode still cleans", "a b", None, "", "ab", true},
      {"0xC1 passes as A", "\xC1", ServerName, "", "\xC1", false},
      {"0xA0 is a space by its low bits",
       "a\xA0"
       "b",
       ServerName, "", "ab", true},
      {"two-byte letter kept whole", "caf\xC3\xA9.example", ServerName, "", "caf\xC3\xA9.example",
       false},
      {"three-byte sequence kept whole (lead 0xE2 is b)", "x\xE2\x82\xAC", UserName, "",
       "x\xE2\x82\xAC", false},
      {"sequence judged by a forbidden lead is removed whole", "a\xE0\xA4\x95z", UserName, "", "az",
       true},
      {"four-byte sequence", "\xF0\x9F\x98\x80!", UserName, "", "\xF0\x9F\x98\x80", true},
      {"stray continuation judged alone", "a\xB1\x81", ServerName, "", "a\xB1", true},
      {"cut sequence at the end judged by bytes", "a\xC3", ServerName, "", "a\xC3", false},
      {"control characters", "a\tb\r\nc", UserName, "", "abc", true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.label);
    FilterResult result = CharacterFilter(c.input, c.mode, c.extra);
    EXPECT_EQ(result.text, c.output);
    EXPECT_EQ(result.removed, c.removed);
  }
}

TEST(CharacterFilterTest, MessagesNoLongerListTheDash) {
  for (const char* text : {kInvalidUserNameText, kInvalidServerNameText}) {
    std::string message(text);
    EXPECT_EQ(message.find('-'), std::string::npos) << message;
  }
  EXPECT_EQ(std::string(kInvalidServerNameText),
            "Invalid Server Name\nMail server name can't contain these chracters \n"
            " ~ ` ! # $ % ^ & * ( ) + = } ] { [ < > ; : ' \" / ? , \\ \n"
            "Invalid chracters have been removed");
  EXPECT_EQ(kInvalidUserNameTextId, 17010);
  EXPECT_EQ(kInvalidServerNameTextId, 17011);
}

}  // namespace
}  // namespace store
