// The IMAP check of one mailbox (RFC 3501): the login, CAPABILITY and SELECT (EXAMINE for
// a dry run) of its client, UID SEARCH, UID FETCHes (of sets of UIDs past the first
// messages), UID STOREs \Deleted of the messages judged spam, a002 NOOP while the batch
// waits. Then only what this session marked is expunged: UID EXPUNGE where the server has
// UIDPLUS, otherwise A341 CLOSE (which expunges every message flagged \Deleted), and CLOSE
// only when something was marked. LOGOUT ends every check that did not end with CLOSE.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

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
  bool FetchAgain(const MessageHandle& handle, FetchedMessage* message) override;

 protected:
  // Sends NOOPs while the batch waits for the engine lock or for the person at a prompt, so
  // the server does not drop the connection before the deletion pass.
  void ProcessBatch() override;

 private:
  ImapReplyLimits Limits() const { return client_.Limits(); }
  // The STORE commands that flag the deletion pass's messages \Deleted (imap_store_pass.cpp),
  // each once its quarantine copy is saved; *flagged and *flaggedUids get those the server
  // confirmed, in step order. false when the connection was lost on the way.
  bool StoreDeletedFlags(std::vector<int>* flagged, std::vector<uint32_t>* flaggedUids);
  // Expunges what StoreDeletedFlags flagged and ends the session; true when the server
  // confirmed it.
  bool ExpungeFlagged(const std::vector<uint32_t>& flaggedUids);

  ImapClient client_{*this};
  std::vector<uint32_t> uids_;  // every message's UID, by message number - 1
  uint32_t uidValidity_ = 0;
  bool endedByCount_ = false;  // LoginAndCount said goodbye: no deletion pass
  std::mutex keepAliveMutex_;
  std::condition_variable keepAliveStop_;
  bool batchDone_ = false;
};

}  // namespace engine
