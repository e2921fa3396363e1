// The IMAP kind of mailbox session (RFC 3501), with the program's fixed tags: a001 LOGIN,
// A142 SELECT INBOX, A654 FETCH, A003 STORE \Deleted, a002 NOOP, A341 CLOSE (which makes
// the server expunge what STORE flagged). No LOGOUT is sent by the check itself.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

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

  int IsEndOfMessage(std::string_view chunk) const override;
  void KeepAlive() override;
  void DeleteMarkedAndQuit() override;
  void QuitIfActive() override;
  int LoginAndCount() override;
  int FetchMessage() override;
  int Login() override;
  void SayGoodbye() override;

 protected:
  // Sends NOOPs while the batch waits for EngineLock or for the person at a prompt, so
  // the server does not drop the connection before the deletion pass.
  void ProcessBatch() override;

 private:
  enum class Reply { Ok, Refused, Lost };
  // Sends command and reads its reply to the line tagged tag.
  Reply Command(const std::string& tag, const std::string& command, std::string* text = nullptr,
                std::string* taggedLine = nullptr);
  ImapReplyLimits Limits() const;
  bool StartTls();
  Reply SendLogin(std::string* taggedLine);
  bool SendClose();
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

  bool literalPlus_ = false;  // the greeting advertised LITERAL+
  int nextFetch_ = 1;         // the next message whose FETCH is to be sent
  std::mutex keepAliveMutex_;
  std::condition_variable keepAliveStop_;
  bool batchDone_ = false;
};

// The message count of a SELECT reply: the number on the untagged EXISTS line; -1 when
// the reply has none.
int ExistsCount(const std::string& reply);

}  // namespace engine
