// The POP3 commands (RFC 1939) over a conversation: the login (USER/PASS, with STLS of
// RFC 2595 before it and CAPA with UTF8 of RFC 6856 just before the credentials), STAT, NOOP and
// "Quit" (sent in this mixed case, as the program always has). The check session adds its pipelined
// RETR and DELE on top of it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "mailfilter/engine/protocol_client.h"

namespace engine {

class Pop3Client : public ProtocolClient {
 public:
  using ProtocolClient::ProtocolClient;

  enum class Reply { Ok, Refused, Lost };  // Lost: the conversation has been ended
  // One command and its one-line reply (into *line when given).
  Reply Command(const std::string& command, std::string* line = nullptr);
  // STAT: the message count of "+OK 3 1234", 0 when it names none.
  Reply Stat(int* count);
  // "Quit", whose reply is read so the server has taken it before the connection is
  // closed; true when it was "+OK".
  bool Quit();
  // "Quit" for a session that marked nothing, whose Quit deletes nothing whatever the
  // server answers: the connection is closed without waiting for the reply.
  void QuitUnanswered();
  void Goodbye() override { Quit(); }

  // What CAPA (RFC 2449) listed. A server that answers it with -ERR is an RFC 1939
  // server and offers none of them: one command, one reply.
  struct Capabilities {
    bool pipelining = false;  // PIPELINING: commands may be sent ahead of their replies
    bool uidl = false;        // UIDL: a lasting name per message
    bool utf8 = false;        // UTF8 (RFC 6856): raw UTF-8 headers once asked for
  };
  // CAPA after the login, whose answer the fetch and the deletion pass go by. Refused: an
  // RFC 1939 server, which may still have UIDL (one of its optional commands).
  Reply Capa();
  const Capabilities& Offered() const { return offered_; }
  // UIDL: each message number's unique-id (RFC 1939 section 7); Refused leaves *uids
  // empty.
  Reply Uidl(std::map<int, std::string>* uids);
  // Commands sent ahead of their replies: a window where the server lists PIPELINING,
  // otherwise one.
  size_t Window(size_t pipelined) const { return offered_.pipelining ? pipelined : 1; }

  // A command whose reply must arrive is retried this often when the server refuses it.
  static constexpr int kTries = 3;
  // The most messages STAT is believed for (MailboxSession::kMaxMessages).
  static constexpr int kMaxMessages = 1000000;
  // The reply to one RETR as it was read.
  struct RetrReply {
    Reply reply = Reply::Refused;
    std::string text;  // from the status line to the end line
    bool oversized = false;
  };
  // RETR of message number, sent again while refused (kTries in all), with the RETRs of
  // the messages after it up to last sent ahead; false when the conversation ended.
  bool Retr(int number, int last, RetrReply* reply);
  // A new login starts a new conversation: nothing sent before it is still awaited.
  void ForgetRetrs();
  // Which messages the check fetches; unset: all of them.
  void SetWanted(std::function<bool(int number)> wanted) { wanted_ = std::move(wanted); }
  // One more RETR, alone, once the fetches of the check are done.
  bool RetrOne(int number, RetrReply* reply);

 protected:
  Answer ReadGreeting() override;
  Answer AskForTls() override;
  // CAPA before the credentials, and UTF8 where it lists it.
  Answer LearnCapabilities() override;
  CredentialsAnswer SendCredentials() override;
  void EndAfterRefusal() override { Quit(); }
  // RFC 5034 AUTH.
  SaslProtocol TokenProtocol() const override { return SaslProtocol::Pop3; }

 private:
  // RETRs sent ahead of the reply being read, where CAPA listed PIPELINING. A server reads its
  // commands from the stream and answers them in order (RFC 1939 section 3), so it can go on to the
  // next message while the last one is still on its way; waiting a round trip per message would
  // cost a mailbox of small messages nearly half its download time. A few keep the server busy
  // while each reply is read; small messages need more, or the server waits for the next RETR
  // whenever the reader is held up. The replies of the RETRs ahead are read and kept only while
  // a refused one waits for its resend's reply, so their number follows the size of the last
  // message: about kBytesAhead of replies on the way, never fewer than kRetrWindow.
  static constexpr size_t kRetrWindow = 4;
  static constexpr size_t kRetrWindowMost = 32;
  static constexpr size_t kBytesAhead = 2 << 20;
  size_t RetrsAhead() const;
  // The RETR exchange of message number, with its resends; false after EndAtOnce.
  bool TakeRetrReply(int number, int last, RetrReply* out);
  bool SendRetrsAhead(int number, int last);
  bool ReadRetrReply(RetrReply* out);

  // A multi-line reply after its "+OK" status line, without the end line and with the
  // dot-stuffing undone; false after EndAtOnce.
  bool ReadListing(std::string status, std::string* listing);

  // UTF8 (RFC 6856): valid only before the login, since it also governs the user name and
  // password. Refused: the login goes on as before, with a note in the status.
  Reply AskForUtf8();

  Capabilities offered_;
  bool tlsStarted_ = false;      // STLS was accepted on this connection
  bool loginCapaAsked_ = false;  // the CAPA before the credentials has been asked
  std::function<bool(int number)> wanted_;
  std::deque<int> retrSent_;            // messages whose RETR reply is still to come, in order
  std::map<int, RetrReply> retrEarly_;  // replies read before their message's step
  std::map<int, int> retrTries_;        // RETRs sent so far for a message not yet taken
  int nextRetr_ = 1;                    // the next message whose first RETR is to be sent
  size_t lastRetrBytes_ = 0;            // the last RETR reply's size; 0 before the first
};

}  // namespace engine
