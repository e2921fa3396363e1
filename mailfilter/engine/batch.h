// What a mailbox session hands over when it has fetched its whole mailbox, and the
// judgement it gets back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/fetched_message.h"
#include "mailfilter/store/history.h"
#include "mailfilter/store/judged_mail_store.h"

namespace engine {

struct Protocol;
class DownloadPrepass;

enum Verdict : uint8_t { kDelete = 0, kKeep = 1 };

struct BatchAccount {
  std::string accountName;
  std::string host;
  const Protocol* protocol = nullptr;
  int accountIndex = 0;
  // The mailbox its judgements are remembered under; an empty account: not remembered
  // (a server without unique ids, a session that gives none).
  store::MailboxKey mailbox = {};
  // What StartPrepass gave the session for this check, which the batch takes its
  // prepared messages from; nullptr: it prepares them itself.
  DownloadPrepass* prepass = nullptr;
  // Told once the verdicts are final (after the repeated-mail rule) and before the history
  // is saved: one verdict per message, and the record of each one they delete, in order
  // (no body). The session starts its deletion gate there, so that the quarantine's copies
  // are written while the history is saved. Empty: not told.
  std::function<void(const std::vector<uint8_t>& verdicts,
                     std::vector<store::HistoryRecord> records)>
      verdictsSettled = {};
};

// The messages of a check handed over one by one as they are downloaded, so that the
// batch's preparation of them runs while the download goes on.
class DownloadPrepass {
 public:
  virtual ~DownloadPrepass() = default;
  // The next message downloaded, in download order.
  virtual void Add(const FetchedMessage& message) = 0;
};

// One message of a mailbox at a check, in server order: downloaded at this check, or
// judged again from what was remembered of it, or both (downloaded again because the
// score inputs changed).
struct MailboxItem {
  // The handle where its holder keeps it (the session's message, its plan) for as long as
  // the batch runs: a large mailbox's handles are not held twice.
  const MessageHandle* handle = nullptr;
  const FetchedMessage* text = nullptr;
  const store::JudgedMail* remembered = nullptr;
};

// What is remembered of a mailbox and the score inputs' fingerprint of today: a
// remembered message whose fingerprint is another must be downloaded to be scored again.
struct RememberedMailbox {
  std::vector<store::JudgedMail> mails;
  std::string fingerprint;
  // Read ahead (RememberedAhead): the UIDVALIDITY the mails were remembered under, nullopt
  // when the mailbox was not remembered at all (good under any). Unset by Remembered,
  // whose mails are those of the UIDVALIDITY asked for.
  std::optional<std::string> uidValidity = std::nullopt;
};

// The verdicts of a batch and, where the processor keeps a history, the record it made
// for each message it deletes (date, sender, subject and reason as they stand after the
// whole batch; no body), so that the deletion pass need not search the history for them.
// A kept message's record is left empty: nothing after the batch reads it, and a large
// mailbox keeps many.
struct BatchOutcome {
  std::vector<uint8_t> verdicts;
  std::vector<store::HistoryRecord> records;  // empty, or one per verdict
  std::string problem{};  // for the status: what the batch could not do ("" when nothing)
  // Positions of items judged without their text that the verdict deletes: their text is
  // to be downloaded once more, so the quarantine copy is saved before the deletion.
  std::vector<size_t> needText = {};
};

class BatchProcessor {
 public:
  virtual ~BatchProcessor() = default;
  // Judges every message in fetch order: one verdict per message, and the records made of
  // them. Takes the engine lock (CycleState) itself; may ask the person about new senders.
  virtual BatchOutcome JudgeBatch(const BatchAccount& account,
                                  const std::vector<FetchedMessage>& messages) = 0;

  // Before the first message of a check is downloaded: where the session hands each one
  // over as it arrives (BatchAccount::prepass); nullptr when the batch prepares them after.
  virtual std::unique_ptr<DownloadPrepass> StartPrepass(const BatchAccount& account) {
    (void)account;
    return nullptr;
  }

  // What is remembered of account's mailbox; nullopt when its judgements are not
  // remembered (no mailbox key, remembering turned off, a dry run): every message is then
  // downloaded and JudgeBatch judges them.
  virtual std::optional<RememberedMailbox> Remembered(const BatchAccount& account) {
    (void)account;
    return std::nullopt;
  }
  // The same, asked before the mailbox is opened, while the server greets and logs in:
  // under IMAP its UIDVALIDITY is not known yet, so the result names the one its mails
  // were remembered under, and is of use only if the mailbox turns out to have it. By
  // default, what Remembered says of account.mailbox's UIDVALIDITY.
  virtual std::optional<RememberedMailbox> RememberedAhead(const BatchAccount& account) {
    std::optional<RememberedMailbox> remembered = Remembered(account);
    if (remembered) remembered->uidValidity = account.mailbox.uidValidity;
    return remembered;
  }
  // Judges the mailbox's messages in server order, with the results on the server of
  // judging every one of them anew, and remembers the kept ones. Only for a mailbox
  // Remembered answered for.
  virtual BatchOutcome JudgeMailbox(const BatchAccount& account,
                                    const std::vector<MailboxItem>& items) {
    std::vector<FetchedMessage> messages;
    for (const MailboxItem& item : items)
      if (item.text) messages.push_back(*item.text);
    return JudgeBatch(account, messages);
  }
  // At the end of the session: returns once what JudgeMailbox saves of account's mailbox
  // after its judgement, alongside the deletion pass, is on disk.
  virtual void FinishSaves(const BatchAccount& account) { (void)account; }
};

}  // namespace engine
