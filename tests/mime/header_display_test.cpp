#include "mailfilter/engine/mime/header_display.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace mime {
namespace {

TEST(HeaderDisplayTest, DecodesForThePersonAtTheScreen) {
  struct Case {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"plain subject", "plain subject"},
      {"=?UTF-8?Q?Caf=C3=A9_ouvert?=", "Caf\xC3\xA9 ouvert"},
      {"=?utf-8?B?w4TDpMOc?= und mehr", "\xC3\x84\xC3\xA4\xC3\x9C und mehr"},
      {"=?iso-8859-1?q?=E9t=E9?=", "\xC3\xA9t\xC3\xA9"},
      // A display name left in the sender, as the literal cut keeps an unquoted one.
      {"=?UTF-8?B?SsO8cmdlbg==?= juergen@example.de", "J\xC3\xBCrgen juergen@example.de"},
      // 8-bit bytes without a charset: Windows-1252, where 0x80 is the euro sign.
      {"Pr\xE9sentation \x80 10", "Pr\xC3\xA9sentation \xE2\x82\xAC 10"},
      // Valid UTF-8 stays as it is.
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      // Raw 8-bit bytes and an encoded word side by side.
      {"caf\xE9 =?UTF-8?Q?=E2=82=AC?=", "caf\xC3\xA9 \xE2\x82\xAC"},
      // Broken words are shown as they came.
      {"=?UTF-8?Q?cut off", "=?UTF-8?Q?cut off"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(DisplayHeader(c.stored), c.shown);
  }
}

TEST(HeaderDisplayTest, AlwaysValidUtf8) {
  std::string every;
  for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
  for (const std::string& stored :
       {every, std::string("=?bogus?B?////?="), std::string("\xC3"), std::string("a\0b", 3),
        std::string("=?UTF-8?B?") + "\xFF\xFE" + "?="}) {
    std::string shown = DisplayHeader(stored);
    EXPECT_TRUE(g_utf8_validate(shown.data(), shown.size(), nullptr));
  }
}

TEST(HeaderDisplayTest, OverlongStoredTextIsShownWithoutAStall) {
  // A record's subject is as long as its message made it: a megabyte of encoded words
  // that never close, in a row of the history and in a "Mail Body" header line.
  std::string words;
  while (words.size() < (1u << 20)) words += "=?UTF-8?Q?a";
  EXPECT_EQ(DisplayHeader(words).size(), words.size());
  const std::string body = "Content-Type: text/plain\r\nContent-Description: " + words +
                           "\r\nContent-Transfer-Encoding: base64\r\n\r\nZnJlZQ==\r\n";
  const std::string shown = DisplayBody(body);
  EXPECT_TRUE(g_utf8_validate(shown.data(), shown.size(), nullptr));
  EXPECT_TRUE(shown.ends_with("\r\n\r\nfree")) << shown.substr(shown.size() - 40);
}

TEST(HeaderDisplayTest, BodyHeaderLinesDecodedTextLeftAlone) {
  const std::string stored =
      "Message-ID: <1@x>\r\nSubject: =?UTF-8?Q?gr=C3=BC=C3=9Fe?=\r\n\r\n"
      "=?UTF-8?Q?not_a_header?= caf\xE9\r\n";
  EXPECT_EQ(DisplayBody(stored),
            "Message-ID: <1@x>\r\nSubject: gr\xC3\xBC\xC3\x9F"
            "e\r\n\r\n"
            "=?UTF-8?Q?not_a_header?= caf\xC3\xA9\r\n");
  EXPECT_EQ(DisplayBody(""), "");
  // The first part of a multipart message as the history keeps it: the rest of its
  // boundary line, its header lines, its encoded content.
  EXPECT_EQ(DisplayBody("=_NextPart_01\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe=\r\n "
                        "aus Wien\r\n------=_NextPart_01"),
            "=_NextPart_01\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr\xC3\xBC\xC3\x9F"
            "e aus Wien\r\n"
            "------=_NextPart_01");
  EXPECT_EQ(
      DisplayBody("Message-ID: <2@x>\r\nContent-Type: text/html\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nPHA+SGk8L3A+PHA+dGhlcmU8L3A+\r\n"),
      "Message-ID: <2@x>\r\nContent-Type: text/html\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nHi\nthere");
  EXPECT_EQ(DisplayBody("no line end \xE9"), "no line end \xC3\xA9");
}

}  // namespace
}  // namespace mime
