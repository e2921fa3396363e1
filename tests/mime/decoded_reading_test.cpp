#include "mailfilter/engine/mime/decoded_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mime/mime_fixtures.h"

namespace mime {
namespace {

using mimetest::Base64;
using mimetest::Mail;
using mimetest::Multipart;
using mimetest::Part;

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "|";
  return all;
}

TEST(DecodedReadingTest, SubjectEncodings) {
  struct Case {
    const char* header;
    const char* subject;
  } cases[] = {
      {"=?UTF-8?B?RlJFRSBtb25leQ==?=", "FREE money"},
      {"=?utf-8?q?cheap_pills_=E2=82=AC5?=",
       "cheap pills \xE2\x82\xAC"
       "5"},
      {"=?ISO-8859-1?Q?Gr=FC=DFe?= aus =?windows-1252?Q?=80uro?=",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus \xE2\x82\xACuro"},
      // Adjacent encoded words join without the space between them (RFC 2047 6.2).
      {"=?UTF-8?Q?fr?= =?UTF-8?Q?ee?=", "free"},
      // Raw Latin-1 bytes with no charset read as Windows-1252.
      {"caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"plain words", "plain words"},
      // Other fields around it, and the obsolete white space before the colon.
      {"=?UTF-8?Q?caf=C3=A9?=\r\nReceived: from x by y\r\nX-Mailer: m", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    DecodedReading r = ReadDecoded(Mail(std::string("Subject: ") + c.header + "\r\n", "x\r\n"));
    EXPECT_EQ(r.subject, c.subject);
  }
  EXPECT_EQ(ReadDecoded("Received: a\r\nSubject  : =?UTF-8?Q?obs?=\r\n\r\nx").subject, "obs");
}

TEST(DecodedReadingTest, BrokenEncodedWordsNeverFailTheReading) {
  // An unknown charset, a word cut off, an empty one and bad base64: whatever they give,
  // it is UTF-8 and the rest of the subject is still read.
  const char* headers[] = {"=?no-such-charset?Q?free?= offer", "=?UTF-8?Q?free offer",
                           "=?UTF-8?B?@@@?= offer", "=??Q?x?= offer", "=?UTF-8?X?free?= offer"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    DecodedReading r = ReadDecoded(Mail(std::string("Subject: ") + header + "\r\n", "x\r\n"));
    EXPECT_TRUE(g_utf8_validate(r.subject.data(), r.subject.size(), nullptr));
    EXPECT_NE(r.subject.find("offer"), std::string::npos) << r.subject;
  }
}

TEST(DecodedReadingTest, BodyEncodingsAndCharsets) {
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
    std::string text;  // expected within the part's text
  } cases[] = {
      {"base64", "Content-Transfer-Encoding: base64\r\n", Base64("cheap viagra now"),
       "cheap viagra now"},
      {"base64 on one line", "Content-Transfer-Encoding: BASE64\r\n",
       Base64("one long line of free money", false), "free money"},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\r\n",
       "fr=\r\nee mon=65y\r\n", "free money"},
      {"latin-1", "Content-Type: text/plain; charset=iso-8859-1\r\n",
       "Gr\xFC\xDF"
       "e\r\n",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"koi8-r in base64",
       "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n",
       Base64("\xC4\xC5\xCE\xD8\xC7\xC9"), "\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C\xD0\xB3\xD0\xB8"},
      {"unknown charset", "Content-Type: text/plain; charset=x-nonsense\r\n", "caf\xE9\r\n",
       "caf\xC3\xA9"},
      {"us-ascii with 8-bit bytes", "Content-Type: text/plain; charset=us-ascii\r\n",
       "\x93quoted\x94\r\n", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      // A NUL byte is no end of the text: what follows it is read too.
      {"NUL inside", "", std::string("caf\xE9\0 after the NUL\r\n", 21), "after the NUL"},
      {"html", "Content-Type: text/html; charset=utf-8\r\n",
       "<html><head><title>t</title><style>p{}</style></head><body>V<b></b>i&#97;gra "
       "<span>fr</span>ee</body></html>\r\n",
       "Viagra free"},
      {"html in quoted-printable",
       "Content-Type: text/html; charset=windows-1252\r\nContent-Transfer-Encoding: "
       "quoted-printable\r\n",
       "<p>gr=FC=DF</p><p>=80</p>\r\n", "gr\xC3\xBC\xC3\x9F\n\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedReading r = ReadDecoded(Mail("Subject: s\r\n" + c.headers, c.body));
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_NE(r.texts[0].find(c.text), std::string::npos) << r.texts[0];
    EXPECT_TRUE(g_utf8_validate(r.texts[0].data(), r.texts[0].size(), nullptr));
    EXPECT_FALSE(r.cut);
  }
}

TEST(DecodedReadingTest, EveryTextPartOfNestedMultipartsAndAttachedMessages) {
  const std::string inner = Mail(
      "Subject: inner\r\n" +
          Multipart("in", Part("in", "Content-Type: text/plain\r\n", "attached text") +
                              Part("in",
                                   "Content-Type: application/octet-stream\r\n"
                                   "Content-Disposition: attachment; filename=\"deep.SCR\"\r\n",
                                   "MZ")),
      "");
  const std::string alternative =
      Multipart("alt",
                Part("alt", "Content-Type: text/plain\r\n", "plain version") +
                    Part("alt", "Content-Type: text/html\r\n", "<p>html version</p>"),
                "alternative");
  const std::string message =
      Mail("Subject: outer\r\nMIME-Version: 1.0\r\n" +
               Multipart("out", Part("out", alternative.substr(0, alternative.find("\r\n\r\n") + 2),
                                     alternative.substr(alternative.find("\r\n\r\n") + 4)) +
                                    Part("out", "Content-Type: message/rfc822\r\n", inner)),
           "");
  DecodedReading r = ReadDecoded(message);
  EXPECT_EQ(r.subject, "outer");
  EXPECT_EQ(Joined(r.texts), "plain version|html version|attached text|");
  EXPECT_EQ(r.extensions, (std::vector<std::string>{"scr"}));
}

TEST(DecodedReadingTest, FileNamesInEveryForm) {
  struct Case {
    const char* name;
    std::string headers;
    std::vector<std::string> extensions;
  } cases[] = {
      {"quoted", "Content-Disposition: attachment; filename=\"report.exe\"\r\n", {"exe"}},
      {"capitals", "Content-Disposition: attachment; filename=\"INVOICE.EXE\"\r\n", {"exe"}},
      {"unquoted", "Content-Disposition: attachment; filename=report.exe\r\n", {"exe"}},
      {"RFC 2231 with charset",
       "Content-Disposition: attachment; filename*=UTF-8''invoice%20n%C2%BA1.exe\r\n",
       {"exe"}},
      {"RFC 2231 continuations",
       "Content-Disposition: attachment;\r\n filename*0*=iso-8859-1''rechnung_%FC;\r\n"
       " filename*1=ber.sc;\r\n filename*2=r\r\n",
       {"scr"}},
      {"RFC 2047 in the name",
       "Content-Type: application/octet-stream; name=\"=?UTF-8?B?aW52b2ljZS5leGU=?=\"\r\n",
       {"exe"}},
      {"Content-Type name alone",
       "Content-Type: application/x-msdownload; name=setup.Exe\r\n",
       {"exe"}},
      {"both names differing",
       "Content-Type: application/octet-stream; name=\"a.exe\"\r\n"
       "Content-Disposition: attachment; filename=\"a.pdf\"\r\n",
       {"pdf", "exe"}},
      {"two dots", "Content-Disposition: attachment; filename=\"photo.jpg.scr\"\r\n", {"scr"}},
      {"no dot", "Content-Disposition: attachment; filename=\"README\"\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedReading r = ReadDecoded(
        Mail("Subject: s\r\n" + Multipart("b", Part("b", "Content-Type: text/plain\r\n", "hi") +
                                                   Part("b", c.headers, "MZ")),
             ""));
    EXPECT_EQ(r.extensions, c.extensions);
  }
}

TEST(DecodedReadingTest, ExtensionIsAfterTheLastDotInLowerCase) {
  EXPECT_EQ(ExtensionOf("a.b.EXE"), "exe");
  EXPECT_EQ(ExtensionOf("noext"), "");
  EXPECT_EQ(ExtensionOf("trailing."), "");
  EXPECT_EQ(ExtensionOf(".bashrc"), "bashrc");
}

TEST(DecodedReadingTest, NotAMessageAtAll) {
  for (const std::string& text : {std::string(), std::string("\r\n\r\n"), std::string(1000, '\0'),
                                  std::string("no headers, just words")}) {
    DecodedReading r = ReadDecoded(text);
    for (const std::string& t : r.texts) EXPECT_TRUE(g_utf8_validate(t.data(), t.size(), nullptr));
  }
}

}  // namespace
}  // namespace mime
