// The IMAP commands (RFC 3501) over a conversation, with the program's fixed tags:
// a000 STARTTLS, a001 LOGIN, A142 SELECT INBOX, a002 NOOP, A341 CLOSE (which makes the
// server expunge what STORE flagged), a004 LOGOUT, a005 APPEND. The check session adds
// its pipelined FETCH and STORE on top of it.
#pragma once

#include <string>
#include <string_view>

#include "mailfilter/engine/protocol_client.h"
#include "mailfilter/engine/reply_reader.h"

namespace engine {

class ImapClient : public ProtocolClient {
 public:
  using ProtocolClient::ProtocolClient;

  enum class Reply { Ok, Refused, Lost };  // Lost: the conversation has been ended
  // Sends command and reads its reply to the line tagged tag.
  Reply Command(const std::string& tag, const std::string& command, std::string* text = nullptr,
                std::string* taggedLine = nullptr);
  ImapReplyLimits Limits() const;

  // SELECT INBOX: the message count of its EXISTS line, -1 when the reply has none.
  Reply SelectInbox(int* count);
  // CLOSE, whose reply is read so the expunge has happened before the connection is
  // closed; true when it was the tagged OK.
  bool Close();
  void Noop() { Command("a002", "a002 NOOP\r\n"); }
  void Goodbye() override { Command("a004", "a004 LOGOUT\r\n"); }
  // APPEND to INBOX with no flags, so the message comes back unseen (RFC 3501 section
  // 6.3.11); false with *why as a line for the person.
  bool AppendToInbox(std::string_view message, std::string* why);

 protected:
  Answer ReadGreeting() override;
  Answer AskForTls() override;
  CredentialsAnswer SendCredentials() override;

 private:
  bool literalPlus_ = false;  // the greeting advertised LITERAL+
};

// The message count of a SELECT reply: the number on the untagged EXISTS line; -1 when
// the reply has none.
int ExistsCount(const std::string& reply);

}  // namespace engine
