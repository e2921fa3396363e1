#include "mailfilter/engine/reply_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace engine {
namespace {

// Feeds text in pieces of the given size, as receives would; returns the bytes taken.
template <typename Reader>
size_t FeedInPieces(Reader& reader, std::string_view text, size_t piece) {
  size_t taken = 0;
  while (taken < text.size() && reader.State() == ReadState::NeedMore) {
    std::string_view chunk = text.substr(taken, piece);
    size_t used = reader.Feed(chunk);
    taken += used;
    if (used < chunk.size()) break;
  }
  return taken;
}

TEST(LineReaderTest, LineInOneBytePiecesStopsAtItsEnd) {
  LineReader reader(100);
  const std::string input = "+OK ready\r\n+OK next\r\n";
  EXPECT_EQ(FeedInPieces(reader, input, 1), 11u);
  EXPECT_EQ(reader.State(), ReadState::Complete);
  EXPECT_EQ(reader.Line(), "+OK ready\r\n");
}

TEST(LineReaderTest, LineOverTheLimitIsRefusedWithoutKeepingIt) {
  LineReader reader(16);
  FeedInPieces(reader, std::string(17, 'x') + "\r\n", 5);
  EXPECT_EQ(reader.State(), ReadState::TooLong);
  EXPECT_TRUE(reader.Line().empty());

  LineReader exact(16);
  FeedInPieces(exact, std::string(14, 'x') + "\r\n", 5);
  EXPECT_EQ(exact.State(), ReadState::Complete);
}

TEST(Pop3EndMarkerTest, FoundWhereverTheSplitFalls) {
  const std::string text = "+OK\r\nbody\r\n.\r\n";
  for (size_t split = 0; split <= text.size(); ++split) {
    std::string_view before = std::string_view(text).substr(0, split);
    std::string_view chunk = std::string_view(text).substr(split);
    size_t inBefore = FindPop3EndMarker({}, before);
    if (inBefore != std::string_view::npos) continue;  // the first chunk already ends it
    EXPECT_EQ(FindPop3EndMarker(before, chunk), chunk.size()) << "split at " << split;
  }
}

TEST(Pop3EndMarkerTest, DotLinesThatAreNotTheMarker) {
  EXPECT_EQ(FindPop3EndMarker("", "a\r\n..\r\nb"), std::string_view::npos);  // byte-stuffed
  EXPECT_EQ(FindPop3EndMarker("", "a.\r\n"), std::string_view::npos);
  EXPECT_EQ(FindPop3EndMarker("x\r", "\n.\r\nrest"), 4u);
}

TEST(Pop3MultiLineReaderTest, MessageInEveryPieceSizeEndsAtTheMarker) {
  const std::string body = "Subject: a\r\n\r\nline\r\n..stuffed\r\n.\r\n";
  for (size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
    Pop3MultiLineReader reader("+OK 30 octets\r\n", 1 << 20);
    EXPECT_EQ(FeedInPieces(reader, body + "+OK next", piece), body.size()) << piece;
    EXPECT_EQ(reader.State(), ReadState::Complete);
    EXPECT_EQ(reader.Text(), "+OK 30 octets\r\n" + body);
  }
}

TEST(Pop3MultiLineReaderTest, EmptyMessageEndsRightAfterTheStatusLine) {
  Pop3MultiLineReader reader("+OK\r\n", 100);
  EXPECT_EQ(reader.Feed(".\r\n"), 3u);
  EXPECT_EQ(reader.State(), ReadState::Complete);
  EXPECT_EQ(reader.Text(), "+OK\r\n.\r\n");
}

TEST(Pop3MultiLineReaderTest, OversizedMessageIsDrainedToItsEnd) {
  Pop3MultiLineReader reader("+OK\r\n", 64);
  std::string body(1000, 'x');
  body += "\r\n.\r\n";
  EXPECT_EQ(FeedInPieces(reader, body, 100), body.size());
  EXPECT_EQ(reader.State(), ReadState::Complete);
  EXPECT_TRUE(reader.Oversized());
  EXPECT_LE(reader.Text().capacity(), 64u);
  EXPECT_EQ(reader.ByteCount(), 5 + static_cast<int64_t>(body.size()));
}

// "+OK" without "n octets": nothing says how much is coming, so the room for the text
// grows with it, and never past the cap, whether the message stays under it or not.
TEST(Pop3MultiLineReaderTest, MessageWithoutOctetCountHoldsNoMoreThanTheCap) {
  constexpr int64_t kCap = 1 << 20;
  for (const size_t bodySize : {size_t{900'000}, size_t{3 << 20}}) {
    SCOPED_TRACE(bodySize);
    Pop3MultiLineReader reader("+OK\r\n", kCap);
    const std::string body = std::string(bodySize, 'x') + "\r\n.\r\n";
    size_t largest = 0;
    for (size_t at = 0; at < body.size() && reader.State() == ReadState::NeedMore;) {
      at += reader.Feed(std::string_view(body).substr(at, 4096));
      largest = std::max(largest, reader.Text().capacity());
    }
    EXPECT_EQ(reader.State(), ReadState::Complete);
    EXPECT_LE(largest, static_cast<size_t>(kCap));
    EXPECT_EQ(reader.Oversized(), bodySize > static_cast<size_t>(kCap));
    EXPECT_EQ(reader.Text().size(), reader.Oversized() ? 0 : 5 + body.size());
  }
}

struct LiteralCase {
  const char* line;
  int64_t count;
};

TEST(AnnouncedLiteralTest, Table) {
  const LiteralCase cases[] = {
      {"* 1 FETCH (BODY[] {342}\r\n", 342},
      {"a001 LOGIN {5+}\r\n", 5},
      {"* 1 FETCH (BODY[] {0}\r\n", 0},
      {"* OK no literal\r\n", -1},
      {"* OK {abc}\r\n", -1},
      {"* OK {}\r\n", -1},
      {"* 1 FETCH (BODY[] {99999999999999999999999}\r\n", -2},
  };
  for (const LiteralCase& c : cases) EXPECT_EQ(AnnouncedLiteral(c.line), c.count) << c.line;
}

const std::string kMessage = "Subject: tags\r\n\r\nA654 OK is not the end\r\nA654 OK\r\n";

std::string FetchReply(const std::string& message) {
  return "* 1 FETCH (FLAGS (\\Seen) BODY[] {" + std::to_string(message.size()) + "}\r\n" + message +
         ")\r\nA654 OK Fetch completed.\r\n";
}

TEST(ImapReplyReaderTest, TagInsideTheLiteralDoesNotEndTheReplyWhateverThePieces) {
  const std::string reply = FetchReply(kMessage);
  for (size_t piece : {1u, 2u, 3u, 5u, 8u, 13u, 4096u}) {
    ImapReplyReader reader("A654", {});
    EXPECT_EQ(FeedInPieces(reader, reply + "* 2 EXISTS\r\n", piece), reply.size()) << piece;
    ASSERT_EQ(reader.State(), ReadState::Complete) << piece;
    EXPECT_EQ(reader.Text(), reply);
    EXPECT_TRUE(reader.TaggedOk());
    EXPECT_EQ(reader.FirstLiteralSize(), static_cast<int64_t>(kMessage.size()));
    EXPECT_EQ(reader.TaggedLine(), "A654 OK Fetch completed.\r\n");
  }
}

TEST(ImapReplyReaderTest, UntaggedLinesAndOtherTagsAreNotTheEnd) {
  ImapReplyReader reader("A142", {});
  const std::string reply =
      "* FLAGS (\\Seen)\r\n* 3 EXISTS\r\nA1420 OK no\r\n* 1 RECENT\r\nA142 NO [x] no\r\n";
  EXPECT_EQ(FeedInPieces(reader, reply, 7), reply.size());
  ASSERT_EQ(reader.State(), ReadState::Complete);
  EXPECT_FALSE(reader.TaggedOk());
  EXPECT_EQ(reader.FirstLiteralSize(), -1);
}

TEST(ImapReplyReaderTest, OversizedLiteralIsDrainedAndTheReplyStillEnds) {
  ImapReplyLimits limits;
  limits.maxLiteral = 10;
  ImapReplyReader reader("A654", limits);
  const std::string reply = FetchReply(kMessage);
  EXPECT_EQ(FeedInPieces(reader, reply, 6), reply.size());
  EXPECT_EQ(reader.State(), ReadState::Complete);
  EXPECT_TRUE(reader.LiteralDrained());
  EXPECT_EQ(reader.Text().find("Subject"), std::string::npos);
}

TEST(ImapReplyReaderTest, HostileRepliesAreRefused) {
  ImapReplyLimits limits;
  limits.maxLine = 32;
  limits.maxText = 64;
  limits.maxLiteral = 16;
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"endless line", std::string(40, 'x')},
      {"endless untagged lines", std::string(20, '\0') +
                                     [] {
                                       std::string lines;
                                       for (int i = 0; i < 10; ++i) lines += "* OK filler\r\n";
                                       return lines;
                                     }()},
      {"literal count beyond any size", "* 1 FETCH {99999999999999999999}\r\n"},
  };
  for (const Case& c : cases) {
    ImapReplyReader reader("A654", limits);
    FeedInPieces(reader, c.input, 3);
    EXPECT_EQ(reader.State(), ReadState::TooLong) << c.name;
    EXPECT_FALSE(reader.Why().empty()) << c.name;
  }
}

TEST(ImapReplyReaderTest, ContinuationCompletesOnlyWhenAsked) {
  ImapReplyReader waiting("a001", {}, /*stopAtContinuation=*/true);
  EXPECT_EQ(waiting.Feed("+ OK go ahead\r\n"), 15u);
  EXPECT_EQ(waiting.State(), ReadState::Complete);
  EXPECT_TRUE(waiting.Continuation());

  ImapReplyReader refused("a001", {}, true);
  refused.Feed("a001 NO [AUTHENTICATIONFAILED] no\r\n");
  EXPECT_EQ(refused.State(), ReadState::Complete);
  EXPECT_FALSE(refused.Continuation());
  EXPECT_FALSE(refused.TaggedOk());
}

}  // namespace
}  // namespace engine
