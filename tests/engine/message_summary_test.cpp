#include "mailfilter/engine/message_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

std::string Fixture(const std::string& name) {
  return testsupport::ReadFile(std::string(VANTREL_SOURCE_DIR) +
                               "/tests/engine/fixtures/messages/" + name);
}

// raw as a POP3 session hands it over, or (with literalSize) an IMAP one.
MessageSummary Parsed(std::string raw, int64_t literalSize = -1) {
  MessageSummary message;
  message.Read(literalSize < 0 ? testsupport::Pop3Reply(std::move(raw))
                               : testsupport::ImapReply(std::move(raw), literalSize));
  message.Parse();
  return message;
}

struct FixtureCase {
  const char* file;
  const char* sender;
  const char* domain;
  const char* subject;
  const char* date;
  int64_t size;
  const char* attachments;
  const char* bodyStart;
};

TEST(MessageSummaryTest, CutsTheFieldsOfEachFixture) {
  const FixtureCase cases[] = {
      {"no_from.eml", "", "", "nobody sent this", "Thu, 04 Mar 2004", 310, "",
       "Message-ID: <1@x.example>\r\n"},
      {"no_date.eml", "ann@example.org", "example.org", "undated", "", 280, "", "280 octets\r\n"},
      {"bare_address.eml", "ann@mail.example.org", "mail.example.org", "lunch?", "Thu, 04 Mar 2004",
       2345, "", "2345 octets\r\nReturn-Path"},
      {"quoted_display_name.eml", "ann@example.org", "example.org", "quoted", "Fri, 05 Mar 2004",
       512, "", "512 octets"},
      // Without quotes the display name stays, so such a sender matches no list entry.
      {"unquoted_display_name.eml", "Ann Smith ann@example.org", "example.org", "unquoted",
       "Fri, 05 Mar 2004", 512, "", "512 octets"},
      {"message_id_body.eml", "bob@example.com", "example.com", "cheap pills", "Sat, 06 Mar 2004",
       900, "", "Message-ID: <abc@relay.example.net>\r\nFrom: bob@example.com\r\nSubject: cheap"},
      // The Subject line above From is passed over.
      {"subject_before_from.eml", "carl@example.com", "example.com", "second subject",
       "Sun, 07 Mar 2004", 700, "", "700 octets"},
      {"multipart_two_attachments.eml", "dee@example.com", "example.com", "invoices",
       "Mon, 08 Mar 2004", 4096, "exezip",
       "=_NextPart_000_0001\r\nContent-Type: text/plain\r\n\r\nplease find attached\r\n"},
      // The unquoted name loses its "e" and CR instead of a quote and CR.
      {"unquoted_filename.eml", "eve@example.com", "example.com", "report", "Tue, 09 Mar 2004",
       1500, ".ex", "=_b1\r\nContent-Type: text/plain"},
      // A "+OK" without an octet count: the size is the octets of the message that arrived.
      {"ok_without_number.eml", "fay@example.com", "example.com", "no size", "Wed, 10 Mar 2004", 88,
       "", "message follows"},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    MessageSummary m = Parsed(Fixture(c.file));
    EXPECT_EQ(m.Sender(), c.sender);
    EXPECT_EQ(m.Domain(), c.domain);
    EXPECT_EQ(m.Subject(), c.subject);
    EXPECT_EQ(m.Date(), c.date);
    EXPECT_EQ(m.Size(), c.size);
    EXPECT_EQ(m.Attachments(), c.attachments);
    EXPECT_EQ(m.Body().rfind(c.bodyStart, 0), 0u) << m.Body().substr(0, 80);
  }
}

TEST(MessageSummaryTest, MultipartBodyIsTheFirstPartOnly) {
  MessageSummary m = Parsed(Fixture("multipart_two_attachments.eml"));
  EXPECT_EQ(m.Body(),
            "=_NextPart_000_0001\r\nContent-Type: text/plain\r\n\r\nplease find attached\r\n"
            "\r\n------");
}

// Two messages of one thread, one sender, one subject, one day: with a bare "+OK" their
// sizes still tell them apart, so the repeated-mail rule does not take them for copies.
TEST(MessageSummaryTest, BareOkRepliesKeepDifferentMessagesApart) {
  const std::string head =
      "+OK\r\nFrom: ann@example.org\r\nSubject: Re: plan\r\nDate: Wed, 10 Mar 2004 10:00:00 "
      "+0000\r\n\r\n";
  MessageSummary first = Parsed(head + "Yes.\r\n.\r\n");
  MessageSummary second = Parsed(head + "No, Tuesday is better.\r\n.\r\n");
  EXPECT_EQ(first.Size(), static_cast<int64_t>(head.size() - 5 + 6));
  EXPECT_NE(first.MakeRepeatKey(), second.MakeRepeatKey());
  EXPECT_EQ(Parsed("+OK\r\n.\r\n").Size(), 0);
}

TEST(MessageSummaryTest, ImapSizeIsTheLiteralOctetCount) {
  std::string raw = Fixture("imap_literal.eml");
  // The FETCH line starts with the message number, which is not a size.
  EXPECT_EQ(Parsed(raw).Size(), 0);
  MessageSummary m = Parsed(raw, 118);
  EXPECT_EQ(m.Size(), 118);
  EXPECT_EQ(m.Sender(), "gus@example.com");
  EXPECT_EQ(m.Subject(), "over imap");
  EXPECT_EQ(m.MakeRepeatKey(), "gus@example.comover imap118Thu, 11 Mar 2004");
}

TEST(MessageSummaryTest, RepeatKeyJoinsSenderSubjectSizeAndDate) {
  EXPECT_EQ(Parsed(Fixture("bare_address.eml")).MakeRepeatKey(),
            "ann@mail.example.orglunch?2345Thu, 04 Mar 2004");
  EXPECT_EQ(Parsed(Fixture("no_from.eml")).MakeRepeatKey(), "nobody sent this310Thu, 04 Mar 2004");
}

struct InlineCase {
  const char* what;
  const char* raw;
  const char* sender;
  const char* subject;
  const char* date;
  int64_t size;
  const char* attachments;
};

// Headers cut short: the field whose search fails is empty, the others still come out.
TEST(MessageSummaryTest, HalfFoundFieldsAreEmpty) {
  const InlineCase cases[] = {
      {"shorter than the reply prefix", "+OK", "", "", "", 0, ""},
      {"From without line end", "+OK 5 octets\r\nFrom: ann@example.org", "", "", "", 5, ""},
      {"empty From line", "+OK 5\r\nFrom:\r\nSubject: s\r\n", "", "s", "", 5, ""},
      {"Subject without line end", "+OK 5\r\nFrom: a@b.c\r\nSubject: cut", "a@b.c", "", "", 5, ""},
      {"short Date", "+OK 5\r\nDate: Thu, 04", "", "", "Thu, 04", 5, ""},
      {"Date at the very end", "+OK 5\r\nDate", "", "", "", 5, ""},
      {"quoted name without address", "+OK 1\r\nFrom: \"Ann\" ann@x.org\r\n", "\"Ann\" ann@x.org",
       "", "", 1, ""},
      {"angle without closing", "+OK 1\r\nFrom: <ann@x.org\r\n", "ann@x.org", "", "", 1, ""},
      {"filename without line end", "+OK 1\r\nfilename=\"a.exe\"", "", "", "", 1, ""},
      {"filename too short for an extension", "+OK 1\r\nfilename=ab\r\nfilename=\"b.zip\"\r\n", "",
       "", "", 1, "azip"},
      {"size past 64 bits", "+OK 99999999999999999999999 octets\r\n", "", "", "", INT64_MAX, ""},
  };
  for (const InlineCase& c : cases) {
    SCOPED_TRACE(c.what);
    MessageSummary m = Parsed(c.raw);
    EXPECT_EQ(m.Sender(), c.sender);
    EXPECT_EQ(m.Subject(), c.subject);
    EXPECT_EQ(m.Date(), c.date);
    EXPECT_EQ(m.Size(), c.size);
    EXPECT_EQ(m.Attachments(), c.attachments);
  }
}

struct SenderCase {
  const char* from;
  const char* sender;
  const char* domain;
};

// The sender's cleaning: a quoted name with and without "<" and ">", an unquoted one.
TEST(MessageSummaryTest, SenderCleaningDropsTheBracketsItFinds) {
  const SenderCase cases[] = {
      {"\"Al\" <al@x.example>", "al@x.example", "x.example"},
      {"\"Al\" al@x.example>", "\"Al\" al@x.example", "x.example"},
      {"\"Al\" al@x.example", "\"Al\" al@x.example", "x.example"},
      {"al@x.example> \"Al\"", "al@x.example> \"Al\"", "x.example> \"Al\""},
      {"\"Al\" >al@x.example", "\"Al\" al@x.example", "x.example"},
      {"Al <al@x.example>", "Al al@x.example", "x.example"},
      {"\"A <b\" <al@x.example>", "b\" al@x.example", "x.example"},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(c.from);
    MessageSummary m = Parsed(std::string("+OK 1\r\nFrom: ") + c.from + "\r\n");
    EXPECT_EQ(m.Sender(), c.sender);
    EXPECT_EQ(m.Domain(), c.domain);
  }
}

struct FileNameCase {
  const char* lines;
  const char* attachments;
};

// The rest of each "filename=" line less its last two characters, then its last three,
// or what there is of them.
TEST(MessageSummaryTest, EachFileNameGivesTheLastThreeOfWhatIsLeft) {
  const FileNameCase cases[] = {
      {"filename=\"report.exe\"\r\n", "exe"},
      {"filename=report.exe\r\n", ".ex"},
      {"filename=\"a.b\"\r\n", "a.b"},
      {"filename=abc\r\n", "ab"},
      {"filename=ab\r\n", "a"},
      {"filename=a\r\n", ""},
      {"filename=\r\n", ""},
      {"filename=\n", ""},
      {"filename=abc\nfilename=\"b.zip\"\r\n", "azip"},
  };
  for (const FileNameCase& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Parsed(std::string("+OK 1\r\n") + c.lines).Attachments(), c.attachments);
  }
}

TEST(MessageSummaryTest, BrokenMultipartHeaderGivesAnEmptyBody) {
  const char* cases[] = {
      "+OK 1\r\nContent-Type: multipart/mixed; boundary=\"=_x",        // no closing quote
      "+OK 1\r\nContent-Type: multipart/mixed; boundary=\"=_x\"\r\n",  // no part at all
      "+OK 1\r\nboundary=\"=_x\"\r\n=_x\r\npart without end",          // no second marker
      "+OK 1\r\nboundary",                                             // no quote
  };
  for (const char* raw : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(Parsed(raw).Body(), "");
  }
}

// Every prefix of every fixture, as a connection dropped at that byte would leave it: the
// parser must neither throw nor read outside the text (run under AddressSanitizer).
TEST(MessageSummaryTest, EveryTruncationParsesSafely) {
  std::string folder = std::string(VANTREL_SOURCE_DIR) + "/tests/engine/fixtures/messages";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".eml") continue;
    std::string raw = testsupport::ReadFile(entry.path().string());
    SCOPED_TRACE(entry.path().filename().string());
    for (size_t length = 0; length <= raw.size(); ++length) {
      // An exact-size heap copy, so a read past the end is a heap overflow ASan sees.
      std::string prefix(raw.data(), length);
      prefix.shrink_to_fit();
      MessageSummary m;
      m.Read(testsupport::Pop3Reply(prefix));
      ASSERT_NO_THROW(m.Parse()) << "at length " << length;
      EXPECT_LE(m.Body().size(), length);
      EXPECT_EQ(m.Attachments().size() % 3, 0u);
    }
  }
}

}  // namespace
}  // namespace engine
