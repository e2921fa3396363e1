// The IMAP commands (RFC 3501) over a conversation, with the program's fixed tags:
// a000 STARTTLS, a001 LOGIN, A142 SELECT INBOX, a002 NOOP, A341 CLOSE (which makes the
// server expunge what STORE flagged), a004 LOGOUT, a005 APPEND. The check session adds
// its pipelined FETCH and STORE on top of it.
#pragma once

#include <cstdint>
#include <map>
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
  // What the server sent about one message of a FETCH: its untagged responses, then the
  // tagged line, as a one-at-a-time exchange would have read them.
  struct FetchReply {
    std::string text;
    int64_t firstLiteral = -1;  // the octet count of its first literal
    bool drained = false;       // a literal past the size cap was let go
    bool taggedOk = false;
  };
  // "A654 FETCH n (FLAGS BODY.PEEK[])" of message number, BODY.PEEK so that mail the
  // filter keeps stays unread for the user's own client, with the FETCHes of the messages
  // after it up to last sent ahead while its reply is read; false when the conversation
  // ended.
  bool Fetch(int number, int last, FetchReply* reply);
  // A new login starts a new conversation: nothing sent before it is still awaited.
  void ForgetFetches();

  // APPEND to INBOX with no flags, so the message comes back unseen (RFC 3501 section
  // 6.3.11); false with *why as a line for the person.
  // uid, uidValidity: from the completion's APPENDUID code, where there is one.
  bool AppendToInbox(std::string_view message, std::string* why, std::string* uid = nullptr,
                     std::string* uidValidity = nullptr);

 protected:
  Answer ReadGreeting() override;
  Answer AskForTls() override;
  CredentialsAnswer SendCredentials() override;
  SaslProtocol TokenProtocol() const override { return SaslProtocol::Imap; }
  bool InitialResponseAllowed() const override { return saslIr_; }

 private:
  // FETCHes sent ahead of the reply being read (RFC 3501 section 5.5 lets a client send
  // commands without waiting); the server answers them in order, so each step reads the
  // reply of its own message while the server goes on with the next.
  static constexpr int kFetchWindow = 4;
  bool SendFetchesAhead(int number, int last);
  // Responses up to the tagged completion of number's FETCH; the untagged FETCH responses
  // of messages fetched ahead are kept for their own steps. false after EndAtOnce.
  bool ReadFetchReply(int number, int last, FetchReply* mine);

  bool literalPlus_ = false;  // the greeting advertised LITERAL+
  bool saslIr_ = false;       // the greeting advertised SASL-IR (RFC 4959)
  std::map<int, FetchReply> fetchedAhead_;
  int nextFetch_ = 1;  // the next message whose FETCH is to be sent
};

// The message count of a SELECT reply: the number on the untagged EXISTS line; -1 when
// the reply has none.
int ExistsCount(const std::string& reply);

}  // namespace engine
