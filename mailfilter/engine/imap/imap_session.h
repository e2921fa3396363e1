// The IMAP check of one mailbox (RFC 3501): the login and SELECT of its client, A654 FETCH
// per step, A003 STORE \Deleted for each message judged spam, a002 NOOP while the batch
// waits, then A341 CLOSE (which makes the server expunge what STORE flagged). No LOGOUT is
// sent by the check itself.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "mailfilter/engine/imap/imap_client.h"
#include "mailfilter/engine/mailbox_session.h"

namespace engine {

// What the server sent about one message of a FETCH: its untagged responses, so far.
struct ImapFetchedPart {
  std::string text;
  int64_t firstLiteral = -1;
  bool drained = false;
};

class ImapSession : public MailboxSession {
 public:
  using MailboxSession::MailboxSession;
  ~ImapSession() override;

  void DeleteMarkedAndQuit() override;
  bool LoginAndCount() override;
  bool FetchMessage() override;
  ProtocolClient& Client() override { return client_; }

 protected:
  // Sends NOOPs while the batch waits for EngineLock or for the person at a prompt, so
  // the server does not drop the connection before the deletion pass.
  void ProcessBatch() override;

 private:
  ImapReplyLimits Limits() const { return client_.Limits(); }
  // The STORE commands of the deletion pass (imap_store_pass.cpp); false when the
  // connection was lost on the way.
  bool StoreDeletedFlags(std::vector<int>* flagged);

  // FETCHes sent ahead of the reply being read (RFC 3501 section 5.5 lets a client send
  // commands without waiting); the server answers them in order, so each step reads the
  // reply of its own message while the server goes on with the next.
  static constexpr int kFetchWindow = 4;
  using FetchedPart = ImapFetchedPart;
  bool SendFetchesAhead(int number);
  // Responses up to the tagged completion of number's FETCH; the untagged FETCH responses
  // of messages fetched ahead are kept for their own steps. false after EndAtOnce.
  bool ReadFetchReply(int number, FetchedPart* mine, bool* taggedOk);
  std::map<int, FetchedPart> fetchedAhead_;

  ImapClient client_{*this};
  int nextFetch_ = 1;  // the next message whose FETCH is to be sent
  std::mutex keepAliveMutex_;
  std::condition_variable keepAliveStop_;
  bool batchDone_ = false;
};

}  // namespace engine
