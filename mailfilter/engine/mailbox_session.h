// One mailbox of one check: the conversation with its server, driven as a chain of steps
// (log in and count, one fetch per message, then the batch and the deletion pass) on a
// thread of the session's own that lives as long as the chain.
//
// How the check cycle uses it:
//   auto session = MakeSession(ConfigFromAccountLine(...), services);  // session_factory.h
//   if (!session->Connect()) { /* Status() says why; the cycle stops setting up */ }
//   session->StartStep();          // returns at once; the steps run on their own threads
//   ...
//   session->WaitUntilFinished();  // joins the chain (the destructor does it too)
//   session->Status();             // the last status text, also written to AppState
//
// The step machine:
//   MessageNumber 1              LoginAndCount (greeting, login, count, fetch message 1)
//   2 .. MessageCount            FetchMessage, one per step thread
//   past MessageCount            the batch (BatchProcessor, which takes the engine lock), then
//                                DeleteMarkedAndQuit; MessageNumber back to 1
// A step that fails ends the chain; the connection is closed when the chain ends. The
// conversation itself (connection, status, credentials) is the Conversation base; the
// commands are the protocol client's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mailfilter/engine/conversation.h"
#include "mailfilter/engine/delete_gate_run.h"
#include "mailfilter/engine/downloaded_messages.h"
#include "mailfilter/engine/mailbox_plan.h"
#include "mailfilter/engine/planned_mailbox.h"
#include "mailfilter/engine/protocol_client.h"
#include "mailfilter/engine/text_spool.h"

namespace engine {

class MailboxSession : public Conversation {
 public:
  MailboxSession(SessionConfig config, SessionServices services);
  // Waits for the step chain and closes the connection.
  ~MailboxSession() override;

  // The protocol's steps.
  virtual void DeleteMarkedAndQuit() = 0;  // the deletion pass and the closing command
  virtual bool LoginAndCount() = 0;        // false: the session stops
  virtual bool FetchMessage() = 0;         // false: the connection is gone
  // Active = 1, then one step off the caller's thread; asked from a step, the next step
  // follows it on the same chain, so at most one step of a session runs at a time.
  void StartStep();
  void NextStep();  // MessageNumber + 1, then StartStep

  // The protocol client the steps speak through.
  virtual ProtocolClient& Client() = 0;
  // Greeting, optional STARTTLS and login.
  LoginResult Login() { return Client().LogIn(); }
  // After a login without a check: the protocol's closing command, as a courtesy.
  void SayGoodbye() { Client().Goodbye(); }

  void WaitUntilFinished();
  // Asks the chain to end at the next point where ending loses nothing: before its next
  // step (login, a fetch, the batch). Once the batch has judged the messages, the deletion
  // pass follows and runs to its end, so the history and the server agree and a server
  // never holds half a pass; a chain stopped earlier deletes nothing.
  void RequestStop() { stopRequested_ = true; }
  // Whether a step of the chain is still running or about to run.
  bool IsRunning();
  // How many messages the last batch judged, and how many of them it judged spam.
  struct Tally {
    size_t judged = 0;
    size_t spam = 0;
    size_t deleted = 0;  // of them deleted on the server, as it confirmed
  };
  Tally LastTally() const;

  int MessageNumber() const { return messageNumber_; }
  int MessageCount() const { return messageCount_; }
  // The most messages a check believes a mailbox holds, whatever the server's count says.
  static constexpr int kMaxMessages = 1000000;
  // Fetches refused in a row after which the session ends (RefusedRunGoesOn).
  static constexpr int kMaxRefusedRun = 50;
  // The texts a session holds in memory; those of the messages after go to a spool file
  // in SessionServices::spoolFolder until the batch reads them back.
  static constexpr size_t kHeldTextBudget = 8 << 20;
  // The messages handed to the batch and the server number of each.
  const std::vector<FetchedMessage>& Messages() const { return messages_; }
  // The bytes of the texts the session holds in memory now.
  size_t HeldTextBytes() const { return spool_.HeldBytes(); }
  const std::vector<int>& ServerNumbers() const { return serverNumbers_; }

 protected:
  // The server confirmed the deletion of count messages.
  void NoteDeleted(size_t count) { deleted_ = count; }
  void AddMessage(FetchedMessage message);
  // The messages to delete and those a gate kept, in order, as the gate answers for them:
  // each call hands over the steps answered since the last one (with wait, at least one
  // more unless none are left). A step to delete comes only once its quarantine copy is
  // safe. Once all are handed over (DeletionPlanned), the texts are of no more use: they
  // are let go on a thread of their own while the pass waits for the server, rather than
  // all at the end of the chain (a mailbox's worth of memory to give back). Messages() is
  // empty from then on; ServerNumbers() stays.
  std::vector<DeletionStep> NextDeletionSteps(bool wait);
  bool DeletionPlanned() const { return passPlanned_; }
  // Every step at once, waiting for the gate to answer them all.
  std::vector<DeletionStep> PlanDeletionPass();
  void SetMessageCount(int count);
  // After a refused fetch: false (the conversation ended) once kMaxRefusedRun fetches in
  // a row were refused. A server that refuses everything it counted is not worth the
  // rest of its count, and with fetches in flight the session cannot go on to the
  // deletion pass; nothing is deleted.
  bool RefusedRunGoesOn();
  int refusedRun_ = 0;

  // After counting (SetMessageCount) and before the first fetch: every message's handle
  // with its UID, in server order (UIDL, UID SEARCH). Where every message has one and the batch
  // remembers the mailbox, only the messages with a new UID (or a score to work out again) are
  // downloaded; the others are judged from what was remembered. Without it every message is
  // downloaded, as before.
  // uidValidity: IMAP's UIDVALIDITY of the mailbox in decimal, empty for POP3; under
  // another one than remembered, the mailbox's remembered judgements are forgotten.
  void SetListing(std::vector<MessageHandle> handles, std::string uidValidity = {});
  // Before the login: what is remembered of the mailbox is read on a thread of its own
  // while the server greets, logs in and works out its listing, for SetListing to plan
  // with (under the UIDVALIDITY it was remembered with, which SetListing compares).
  void StartReadingRemembered();
  // Whether the message of that number is to be downloaded at this check; LoginAndCount
  // asks it before it fetches message 1, the step machine before each later fetch.
  bool WantsText(int number) const;
  // Asked before each download: whether the message reader's libraries (GMime, opened
  // with the first message a session downloads, so a check whose mail is all remembered
  // never loads them) can be used. false: the session has said why and ends before its
  // first download, having judged and deleted nothing.
  bool ReadyToRead();
  // Whether SetListing made a plan: the batch then takes each message's UID from it, and
  // a downloaded message need not carry one of its own meanwhile.
  bool Planned() const { return !plan_.Empty(); }
  // A message judged from what was remembered that is now to be deleted, downloaded once
  // more so that its quarantine copy can be saved first. false: not to be had (the
  // message is then kept, as a deletion without its copy would be).
  virtual bool FetchAgain(const MessageHandle& handle, FetchedMessage* message) {
    (void)handle;
    (void)message;
    return false;
  }

  // The batch step: judges messages_ into verdicts_.
  virtual void ProcessBatch();

 private:
  void RunStep();
  // At a stop request: ends the chain without another command (POP3 deletes nothing
  // without Quit, IMAP expunges nothing without CLOSE); true when it did.
  bool StopHere();
  void RunChain();
  void FinishChain();
  void KeepDeleteRecords(std::vector<store::HistoryRecord> records);
  void SpoolHeldTexts();
  bool HasDeleteGate() const { return services_.deleteGroups || services_.beforeDeleteAll; }
  DeleteGroupGate DeleteGate() const;
  // The account the batch judges for, which tells the session when its verdicts are final.
  BatchAccount JudgingAccount();
  // With the verdicts final: the gate is asked about every message to delete, on a thread of
  // its own, while the batch goes on to save the history.
  void StartGateEarly(const std::vector<uint8_t>& verdicts,
                      std::vector<store::HistoryRecord> records);
  // At the deletion pass, when the batch did not start the gate: asked about them now.
  void StartGate();
  // Whether the batch's verdict deletes message i, the gate aside.
  bool VerdictDeletes(size_t i) const;
  // Lets what the download's preparation made go, on the releasing thread.
  void ReleasePrepass();
  // Lets the remembered mailbox go on a thread of its own (forgetting_).
  void ForgetRememberedAside();
  // After downloads of at least kTrimAfterBytes (free_memory.h), the texts are let go on a
  // thread of their own, with the heap trimmed.
  void ReleaseMessageTexts();
  // What the texts of messages_ took, in memory or in the spool.
  uint64_t DownloadedBytes() const;
  void PlanFromListing();
  BatchAccount AccountForBatch() const;
  // The batch of a remembered mailbox: messages_ becomes one entry per judged message.
  BatchOutcome JudgeRememberedMailbox();

  std::atomic<int> messageNumber_{1};
  std::atomic<int> messageCount_{0};
  // The download's messages, until the batch takes them into messages_.
  DownloadedMessages downloaded_;
  std::vector<FetchedMessage> messages_;
  TextSpool spool_;  // the texts of messages_ past the budget
  std::vector<int> serverNumbers_;
  std::vector<MessageHandle> listing_;
  std::string uidValidity_;
  std::optional<RememberedMailbox> remembered_;  // while the plan is in use
  // StartReadingRemembered's read.
  std::future<std::optional<RememberedMailbox>> rememberedRead_;
  PlannedMailbox plan_;  // empty: every message downloaded
  // Where each downloaded message goes as it arrives, for the batch to prepare it while the
  // download goes on; asked for with the check's first message.
  std::unique_ptr<DownloadPrepass> prepass_;
  bool prepassAsked_ = false;
  bool readerReady_ = false;  // ReadyToRead found the libraries
  std::thread forgetting_;    // frees what ForgetRememberedAside let go
  std::thread releasing_;     // frees what ReleasePrepass and ReleaseMessageTexts let go
  std::vector<uint8_t> verdicts_;
  // The batch's records of the messages it deletes, in batch order (the gate names their
  // copies after them), when it made records; the others' go with the batch.
  std::vector<store::HistoryRecord> deleteRecords_;
  bool haveRecords_ = false;
  // The gate of this batch's deletion pass, once asked; joined before the texts go.
  std::unique_ptr<DeleteGateRun> gateRun_;
  // The deletion pass's way through the messages: the next one to make a step of, the
  // gate's next candidate, and whether every step is handed over.
  bool passBegun_ = false, passPlanned_ = false;
  size_t nextStep_ = 0, nextCandidate_ = 0;
  std::atomic<size_t> judged_{0}, spam_{0}, deleted_{0};
  std::atomic<bool> stopRequested_{false};

  std::mutex chainMutex_;
  std::condition_variable chainIdle_;
  std::thread current_;
  int outstanding_ = 0;
  bool inStep_ = false;
  bool another_ = false;  // the running step asked for the next one
  std::thread::id stepThread_;
};

}  // namespace engine
