// The POP3 check of one mailbox (RFC 1939): the login and STAT of its client, one RETR
// per step, DELE for each message judged spam, then "Quit".
#pragma once

#include <deque>
#include <map>
#include <string>

#include "mailfilter/engine/mailbox_session.h"
#include "mailfilter/engine/pop3/pop3_client.h"

namespace engine {

class Pop3Session : public MailboxSession {
 public:
  using MailboxSession::MailboxSession;
  ~Pop3Session() override;

  void DeleteMarkedAndQuit() override;
  bool LoginAndCount() override;
  bool FetchMessage() override;
  ProtocolClient& Client() override { return client_; }

  // A command whose reply must arrive is retried this often when the server refuses it.
  static constexpr int kTries = 3;
  // RETRs sent ahead of the reply being read. A server reads its commands from the stream
  // and answers them in order (RFC 1939 section 3), so it can go on to the next message
  // while the last one is still on its way; waiting a round trip per message would cost a
  // mailbox of small messages nearly half its download time. A few are enough to keep the
  // server busy; more would only hold more replies in the socket buffers.
  static constexpr size_t kRetrWindow = 4;
  // DELEs sent ahead: their replies are one line each, so the commands of a whole window
  // always fit the socket's send buffer.
  static constexpr size_t kDeleWindow = 64;

 private:
  using Reply = Pop3Client::Reply;
  // The reply to one RETR as it was read.
  struct RetrReply {
    Reply reply = Reply::Refused;
    std::string text;  // from the status line to the end line
    bool oversized = false;
  };
  // The RETR exchange of message number, with its resends; false after EndAtOnce.
  bool TakeRetrReply(int number, RetrReply* out);
  bool SendRetrsAhead(int number);
  bool ReadRetrReply(RetrReply* out);
  void ForgetRetrs();

  Pop3Client client_{*this};

  std::deque<int> retrSent_;            // messages whose RETR reply is still to come, in order
  std::map<int, RetrReply> retrEarly_;  // replies read before their message's step
  std::map<int, int> retrTries_;        // RETRs sent so far for a message not yet taken
  int nextRetr_ = 1;                    // the next message whose first RETR is to be sent
};

}  // namespace engine
