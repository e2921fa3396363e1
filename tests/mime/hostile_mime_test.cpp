// Mail made to hurt a reader: each must be read to the end (or to a limit) with bounded
// output, and reading many messages at once on several threads must give exactly what
// reading each alone gives.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/mime/decoded_reading.h"
#include "tests/mime/mime_fixtures.h"

namespace mime {
namespace {

using mimetest::Base64;
using mimetest::Mail;

size_t TextBytes(const DecodedReading& r) {
  size_t n = 0;
  for (const std::string& t : r.texts) n += t.size();
  return n;
}

TEST(HostileMimeTest, TenThousandNestedMultiparts) {
  std::string body = "--b0\r\n";
  for (int i = 1; i < 10000; ++i)
    body += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  body += "Content-Type: text/plain\r\n\r\nfree money at the bottom\r\n";
  DecodedReading r = ReadDecoded(
      Mail("Subject: nest\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n", body));
  EXPECT_EQ(r.subject, "nest");
  EXPECT_TRUE(r.cut);  // deeper than the depth limit
  EXPECT_TRUE(r.texts.empty());
}

TEST(HostileMimeTest, FiftyMegabytesOfBase64WithoutLineBreaks) {
  const std::string payload(50u << 20, 'Q');  // "QQQQ" decodes to bytes 0x41 0x04 0x10
  ReadingLimits limits;
  DecodedReading r = ReadDecoded(
      Mail("Subject: big\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n",
           payload),
      limits);
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_LE(TextBytes(r), limits.maxTextBytes);
  EXPECT_GT(TextBytes(r), limits.maxTextBytes / 2);
}

TEST(HostileMimeTest, ManyPartsAndHeadersAreCutAtTheStructureLimit) {
  std::string parts;
  for (int i = 0; i < 200000; ++i) parts += "--B\r\n\r\n";
  DecodedReading many =
      ReadDecoded(Mail("Subject: parts\r\nContent-Type: multipart/mixed; boundary=B\r\n", parts));
  EXPECT_TRUE(many.cut);
  EXPECT_LE(many.texts.size(), ReadingLimits{}.maxStructureLines);

  std::string headers;
  for (int i = 0; i < 500000; ++i) headers += "X: y\r\n";
  DecodedReading manyHeaders = ReadDecoded(Mail("Subject: headers\r\n" + headers, "text\r\n"));
  EXPECT_TRUE(manyHeaders.cut);
  EXPECT_EQ(manyHeaders.subject, "headers");
}

TEST(HostileMimeTest, BoundaryThatNeverClosesAndTruncatedParts) {
  DecodedReading open = ReadDecoded(
      Mail("Subject: s\r\nContent-Type: multipart/mixed; boundary=NEVER\r\n",
           "--NEVER\r\nContent-Type: text/plain\r\n\r\nfree money\r\n" + std::string(100000, 'a')));
  ASSERT_EQ(open.texts.size(), 1u);
  EXPECT_EQ(open.texts[0].rfind("free money", 0), 0u);

  const std::string whole =
      Mail("Subject: =?UTF-8?B?Y3V0?=\r\nContent-Type: multipart/mixed; boundary=b\r\n",
           "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
           "base64\r\n\r\n" +
               Base64("free money everywhere") + "--b--\r\n");
  // Every prefix of the message reads without failing.
  for (size_t length = 0; length <= whole.size(); ++length) {
    DecodedReading r = ReadDecoded(std::string_view(whole).substr(0, length));
    for (const std::string& t : r.texts)
      ASSERT_TRUE(g_utf8_validate(t.data(), t.size(), nullptr)) << length;
  }
}

// Encoded words that never close make a decoder's work grow with the square of the
// field's length: a megabyte of them in a subject, in file names of many parts and in an
// attached message's subject.
TEST(HostileMimeTest, TruncatedEncodedWordsEverywhere) {
  std::string words;
  while (words.size() < (1u << 20)) words += "=?UTF-8?Q?a";
  DecodedReading subject = ReadDecoded(Mail("Subject: " + words + "\r\n", "text\r\n"));
  EXPECT_TRUE(subject.cut);
  EXPECT_TRUE(g_utf8_validate(subject.subject.data(), subject.subject.size(), nullptr));

  std::string parts;
  for (int i = 0; i < 2000; ++i)
    parts += "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: " + words.substr(0, 8000) +
             "\r\n\r\nx\r\n--b\r\nContent-Disposition: attachment; filename=\"" +
             words.substr(0, 8000) + ".exe\"\r\n\r\nMZ\r\n";
  DecodedReading many =
      ReadDecoded(Mail("Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n", parts));
  EXPECT_TRUE(many.cut);
  EXPECT_EQ(many.subject, "s");
}

TEST(HostileMimeTest, TextGrownByItsConversionStaysWithinTheLimit) {
  ReadingLimits limits;
  limits.maxTextBytes = 1001;  // an odd number, so the cut falls inside a character
  DecodedReading r =
      ReadDecoded(Mail("Subject: s\r\nContent-Type: text/plain; charset=iso-8859-1\r\n",
                       std::string(4000, '\xE9')),
                  limits);
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].size(), 1000u);
  EXPECT_TRUE(g_utf8_validate(r.texts[0].data(), r.texts[0].size(), nullptr));
  EXPECT_TRUE(r.cut);
}

TEST(HostileMimeTest, ThreadsReadTheSameAsOneThread) {
  std::vector<std::string> messages;
  for (int i = 0; i < 64; ++i) {
    messages.push_back(
        Mail("Subject: =?ISO-8859-1?Q?nr_" + std::to_string(i) + "_gr=FC=DF?=\r\n" +
                 "Content-Type: multipart/mixed; boundary=b\r\n",
             "--b\r\nContent-Type: text/html; charset=koi8-r\r\nContent-Transfer-Encoding: "
             "base64\r\n\r\n" +
                 Base64("<p>\xC4\xC5\xCE\xD8\xC7\xC9 " + std::to_string(i) + "</p>") +
                 "--b\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Disposition: attachment; filename*=UTF-8''f" +
                 std::to_string(i) + ".EXE\r\n\r\nMZ\r\n--b--\r\n"));
  }
  std::vector<DecodedReading> alone;
  for (const std::string& m : messages) alone.push_back(ReadDecoded(m));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (size_t i = 0; i < messages.size(); ++i) {
          DecodedReading r = ReadDecoded(messages[(i + t) % messages.size()]);
          const DecodedReading& want = alone[(i + t) % messages.size()];
          if (r.subject != want.subject || r.texts != want.texts || r.extensions != want.extensions)
            ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  EXPECT_EQ(alone[3].subject, "nr 3 gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(alone[3].texts,
            (std::vector<std::string>{"\xD0\xB4\xD0\xB5\xD0\xBD\xD1\x8C\xD0\xB3\xD0\xB8 3"}));
  EXPECT_EQ(alone[3].extensions, (std::vector<std::string>{"exe"}));
}

}  // namespace
}  // namespace mime
