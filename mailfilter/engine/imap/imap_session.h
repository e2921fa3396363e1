// The IMAP check of one mailbox (RFC 3501): the login and SELECT of its client, A654 FETCH
// per step, A003 STORE \Deleted for each message judged spam, a002 NOOP while the batch
// waits, then A341 CLOSE (which makes the server expunge what STORE flagged). No LOGOUT is
// sent by the check itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/mailbox_session.h"

namespace engine {

class ImapSession : public MailboxSession {
 public:
  using MailboxSession::MailboxSession;
  ~ImapSession() override;

  void DeleteMarkedAndQuit() override;
  bool LoginAndCount() override;
  bool FetchMessage() override;
  ProtocolClient& Client() override { return client_; }

 protected:
  // Sends NOOPs while the batch waits for the engine lock or for the person at a prompt, so
  // the server does not drop the connection before the deletion pass.
  void ProcessBatch() override;

 private:
  ImapReplyLimits Limits() const { return client_.Limits(); }
  // The STORE commands of the deletion pass (imap_store_pass.cpp); false when the
  // connection was lost on the way.
  bool StoreDeletedFlags(std::vector<int>* flagged);

  ImapClient client_{*this};
  std::mutex keepAliveMutex_;
  std::condition_variable keepAliveStop_;
  bool batchDone_ = false;
};

}  // namespace engine
