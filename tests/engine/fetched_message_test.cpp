// What the sessions hand to the batch: the message out of each protocol's fetch reply,
// its size, its handle, and the reply around it, which gives back the bytes received.
#include "mailfilter/engine/fetched_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/engine/downloaded_messages.h"
#include "mailfilter/engine/protocol.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

struct ReplyCase {
  const char* label;  // begins with the protocol's name
  std::string reply;
  int64_t literalSize;
  std::optional<std::string> text;  // nullopt: the message is incomplete
  int64_t size;
};

const std::vector<ReplyCase>& ReplyCases() {
  static const std::vector<ReplyCase> cases = [] {
    const std::string body = "Subject: s\r\n\r\n..stuffed\r\n.\r\nend\r\n";
    const std::string imapLiteral = "Subject: s\r\n\r\n.dot\r\nA654 OK inside\r\n";
    const std::string imapReply = "* 3 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen) BODY[] {" +
                                  std::to_string(imapLiteral.size()) + "}\r\n" + imapLiteral +
                                  ")\r\nA654 OK Fetch completed.\r\n";
    return std::vector<ReplyCase>{
        {"POP3: dot-stuffing undone, status and end line gone",
         "+OK 40 octets\r\nSubject: s\r\n\r\n...stuffed\r\n..\r\nend\r\n.\r\n", -1, body, 40},
        {"POP3: a line with one dot the server did not double",
         "+OK 9 octets\r\n.x\r\n..y\r\n.\r\n", -1, "x\r\n.y\r\n", 9},
        {"POP3: no octet count: the octets that arrived", "+OK\r\nab\r\n..c\r\n.\r\n", -1,
         "ab\r\n.c\r\n", 9},
        {"POP3: empty message", "+OK\r\n.\r\n", -1, "", 0},
        {"POP3: no end line", "+OK 12 octets\r\nSubject: s\r\n", -1, std::nullopt, 12},
        {"POP3: end marker not on a line of its own", "+OK\r\nabc.\r\n", -1, std::nullopt, 6},
        {"IMAP: exactly the literal, an untagged line before the FETCH", imapReply,
         static_cast<int64_t>(imapLiteral.size()), imapLiteral,
         static_cast<int64_t>(imapLiteral.size())},
        {"IMAP: empty literal", "* 1 FETCH (BODY[] {0}\r\n)\r\nA654 OK\r\n", 0, "", 0},
        {"IMAP: literal cut short", "* 1 FETCH (BODY[] {50}\r\nshort)\r\nA654 OK\r\n", 50,
         std::nullopt, 50},
        {"IMAP: announced size differs", "* 1 FETCH (BODY[] {4}\r\nabcd)\r\nA654 OK\r\n", 3,
         std::nullopt, 3},
    };
  }();
  return cases;
}

TEST(FetchedMessageTest, MessageSizeAndReplyOfEachProtocol) {
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.label);
    const Protocol& protocol = *ProtocolNamed(std::string_view(c.label).substr(0, 4));
    const FetchedMessage message = protocol.messageFromReply(c.reply, c.literalSize, {7});
    EXPECT_EQ(message.handle.sequence, 7);
    EXPECT_EQ(message.complete, c.text.has_value());
    EXPECT_EQ(message.text, c.text.value_or(""));
    EXPECT_EQ(message.size, c.size);
    // The literal rules read the reply as it came: nothing of it is lost.
    EXPECT_EQ(ReceivedReply(message), c.reply);
  }
}

// A spooled message takes its frame along, right after its text, unless the frame has dots
// to put back; read back, it is the message it was, whatever was spooled before and after.
TEST(FetchedMessageTest, SpooledWithItsFrameReadsBackAsReceived) {
  testsupport::TempDir dir;
  TextSpool spool(dir.Path(), 0);  // every text with a byte goes to the spool
  std::vector<FetchedMessage> kept;
  for (const ReplyCase& c : ReplyCases()) {
    const Protocol& protocol = *ProtocolNamed(std::string_view(c.label).substr(0, 4));
    kept.push_back(protocol.messageFromReply(c.reply, c.literalSize, {7, "uid-7"}));
    KeepInSpool(spool, &kept.back());
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const ReplyCase& c = ReplyCases()[i];
    SCOPED_TRACE(c.label);
    const FetchedMessage& message = kept[i];
    // Budget 0: every text with a byte in it is spooled; an incomplete reply has none.
    EXPECT_EQ(static_cast<bool>(message.spooled), !c.text.value_or("").empty());
    if (message.spooled) {
      EXPECT_TRUE(message.text.empty());
      // The frame stays in memory only where it has dots to put back.
      EXPECT_EQ(message.reply->head.empty() && message.reply->tail.empty(),
                message.reply->droppedDots.empty());
    }
    FetchedMessage whole;
    ASSERT_TRUE(WithText(message, &whole));
    EXPECT_FALSE(whole.spooled);
    EXPECT_EQ(whole.handle.uid, "uid-7");
    EXPECT_EQ(whole.complete, c.text.has_value());
    EXPECT_EQ(whole.text, c.text.value_or(""));
    EXPECT_EQ(whole.size, c.size);
    EXPECT_EQ(ReceivedReply(whole), c.reply);
  }
}

// Where the spool cannot take the frame right after the text (the text was held, or no
// spool could be had), the frame stays with the message.
TEST(FetchedMessageTest, FrameStaysInMemoryWhereTheTextDoes) {
  const ReplyCase& c = ReplyCases().front();
  for (const bool withFolder : {true, false}) {
    testsupport::TempDir dir;
    TextSpool spool(withFolder ? dir.Path() : std::string(), 1 << 20);
    FetchedMessage message = ProtocolNamed("POP3")->messageFromReply(c.reply, -1, {1});
    KeepInSpool(spool, &message);
    EXPECT_FALSE(message.spooled);
    EXPECT_EQ(ReceivedReply(message), c.reply);
  }
}

// What a received message reads back as, wherever its text and frame are.
std::string ReadBack(const FetchedMessage& message) {
  FetchedMessage whole;
  EXPECT_TRUE(WithText(message, &whole));
  return ReceivedReply(whole);
}

// A text held in memory goes to the spool once the spool has a file, whatever its budget;
// before, it stays where it is. Either way it reads back as it was received.
TEST(FetchedMessageTest, MovedToTheSpoolOnceItHasAFile) {
  testsupport::TempDir dir;
  TextSpool spool(dir.Path(), 1 << 20);
  std::vector<FetchedMessage> held;
  for (const ReplyCase& c : ReplyCases()) {
    const Protocol& protocol = *ProtocolNamed(std::string_view(c.label).substr(0, 4));
    held.push_back(protocol.messageFromReply(c.reply, c.literalSize, {7, "uid-7"}));
    KeepInSpool(spool, &held.back());
  }
  MoveToSpool(spool, &held.front());
  EXPECT_FALSE(held.front().spooled) << "no file yet: no spool for a small mailbox";
  std::string large(2 << 20, 'x');
  platform::SpoolPiece piece;
  spool.Keep(&large, &piece);
  ASSERT_TRUE(piece);
  for (size_t i = 0; i < held.size(); ++i) {
    const ReplyCase& c = ReplyCases()[i];
    SCOPED_TRACE(c.label);
    MoveToSpool(spool, &held[i]);
    EXPECT_EQ(static_cast<bool>(held[i].spooled), !c.text.value_or("").empty());
    EXPECT_TRUE(held[i].text.empty());
    EXPECT_EQ(ReadBack(held[i]), c.reply);
  }
  EXPECT_EQ(spool.HeldBytes(), 0u);
}

// The download's messages come back to the batch exactly as they were added: spooled ones
// (held as where they are), those whose frame stayed in memory, incomplete ones, texts in
// memory and texts in another spool, in their order.
TEST(FetchedMessageTest, DownloadedMessagesComeBackAsTheyWereAdded) {
  testsupport::TempDir dir;
  TextSpool spooling(dir.Path(), 0), holding(dir.Path(), 1 << 20), other(dir.Path(), 0);
  std::vector<FetchedMessage> added;
  for (TextSpool* spool : {&spooling, &holding, &other, &spooling}) {
    for (const ReplyCase& c : ReplyCases()) {
      const Protocol& protocol = *ProtocolNamed(std::string_view(c.label).substr(0, 4));
      const int number = static_cast<int>(added.size()) + 1;
      added.push_back(protocol.messageFromReply(c.reply, c.literalSize,
                                                {number, "uid-" + std::to_string(number), 9}));
      KeepInSpool(*spool, &added.back());
    }
  }
  DownloadedMessages downloaded;
  for (const FetchedMessage& message : added) downloaded.Add(message);
  EXPECT_EQ(downloaded.Size(), added.size());
  const std::vector<FetchedMessage> back = downloaded.TakeAll();
  EXPECT_EQ(downloaded.Size(), 0u);
  ASSERT_EQ(back.size(), added.size());
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    const FetchedMessage &a = added[i], &b = back[i];
    EXPECT_EQ(b.handle.sequence, a.handle.sequence);
    EXPECT_EQ(b.handle.uid, a.handle.uid);
    EXPECT_EQ(b.handle.uidValidity, a.handle.uidValidity);
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.spooled.file, a.spooled.file);
    EXPECT_EQ(b.spooled.offset, a.spooled.offset);
    EXPECT_EQ(b.spooled.length, a.spooled.length);
    EXPECT_EQ(b.size, a.size);
    EXPECT_EQ(b.complete, a.complete);
    EXPECT_EQ(b.spooledHead, a.spooledHead);
    EXPECT_EQ(b.spooledTail, a.spooledTail);
    EXPECT_EQ(b.reply->head, a.reply->head);
    EXPECT_EQ(b.reply->tail, a.reply->tail);
    EXPECT_EQ(b.reply->droppedDots, a.reply->droppedDots);
    EXPECT_EQ(ReadBack(b), ReplyCases()[i % ReplyCases().size()].reply);
  }
}

}  // namespace
}  // namespace engine
