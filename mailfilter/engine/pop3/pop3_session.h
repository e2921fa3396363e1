// The POP3 check of one mailbox (RFC 1939): the login and STAT of its client, one RETR
// per step, DELE for each message judged spam, then "Quit".
#pragma once

#include <cstddef>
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
  bool FetchAgain(const MessageHandle& handle, FetchedMessage* message) override;
  void ProcessBatch() override;

  // DELEs sent ahead: their replies are one line each, so the commands of a whole window
  // always fit the socket's send buffer.
  static constexpr size_t kDeleWindow = 64;

 private:
  using Reply = Pop3Client::Reply;

  Pop3Client client_{*this};
  std::map<int, std::string> uids_;  // UIDL's unique-id by message number
  bool endedByCount_ = false;        // the count step said Quit: no deletion pass
};

}  // namespace engine
