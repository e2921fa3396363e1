// What the sessions hand to the batch: the message out of each protocol's fetch reply,
// its size, its handle, and the reply around it, which gives back the bytes received.
#include "mailfilter/engine/fetched_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/protocol.h"

namespace engine {
namespace {

struct ReplyCase {
  const char* label;  // begins with the protocol's name
  std::string reply;
  int64_t literalSize;
  std::optional<std::string> text;  // nullopt: the message is incomplete
  int64_t size;
};

TEST(FetchedMessageTest, MessageSizeAndReplyOfEachProtocol) {
  const std::string body = "Subject: s\r\n\r\n..stuffed\r\n.\r\nend\r\n";
  const std::string imapLiteral = "Subject: s\r\n\r\n.dot\r\nA654 OK inside\r\n";
  const std::string imapReply = "* 3 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen) BODY[] {" +
                                std::to_string(imapLiteral.size()) + "}\r\n" + imapLiteral +
                                ")\r\nA654 OK Fetch completed.\r\n";
  const std::vector<ReplyCase> cases = {
      {"POP3: dot-stuffing undone, status and end line gone",
       "+OK 40 octets\r\nSubject: s\r\n\r\n...stuffed\r\n..\r\nend\r\n.\r\n", -1, body, 40},
      {"POP3: a line with one dot the server did not double", "+OK 9 octets\r\n.x\r\n..y\r\n.\r\n",
       -1, "x\r\n.y\r\n", 9},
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
  for (const ReplyCase& c : cases) {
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

}  // namespace
}  // namespace engine
