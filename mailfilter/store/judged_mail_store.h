// What the filter remembers of the messages it judged and kept, so that a check need not
// download them again: per mailbox, each message's UID with what its verdict depended on.
//
// "Judged Mail.db" in the install folder: an SQLite file of its own (owner-only). A batch
// writes its mailbox in one transaction, after the history is saved, so the file always
// holds either the state before the batch or the one after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// One mailbox: the account it belongs to and, for IMAP, the UIDVALIDITY its UIDs are
// valid under (RFC 3501 section 2.3.1.1); empty where the protocol has none (POP3's UIDL).
struct MailboxKey {
  std::string account;
  std::string uidValidity;
};

// A kept message as its judgement saw it.
struct JudgedMail {
  std::string uid;  // the IMAP UID in decimal, or the POP3 unique-id listing
  std::string sender;
  std::string domain;
  std::string subject;
  std::string date;
  int64_t size = 0;
  std::string attachments;                  // the literal reading's extensions
  std::vector<std::string> partExtensions;  // the decoded reading's
  std::string repeatKey;
  std::optional<int64_t> spamScore;  // none when there were no spam words to score
  std::string fingerprint;           // of the score inputs the score was worked out with
  std::string reason;                // the reason of the last record made for it
  // Put back by the person: a correction of the verdict, kept unless a rule changes.
  bool restored = false;

  bool operator==(const JudgedMail&) const = default;
};

class JudgedMailStore {
 public:
  static constexpr const char* kFileName = "Judged Mail.db";

  explicit JudgedMailStore(std::string installPath);

  // The messages remembered of the mailbox, in no particular order. Empty when there is
  // no file, the mailbox is new, or its UIDVALIDITY is not the one remembered.
  std::vector<JudgedMail> Mailbox(const MailboxKey& mailbox) const;
  // The same before the mailbox's UIDVALIDITY is known: the messages remembered of the
  // account under the one they were remembered with, which *uidValidity is set to
  // (nullopt, and no messages, when the account has no mailbox remembered).
  std::vector<JudgedMail> MailboxOf(const std::string& account,
                                    std::optional<std::string>* uidValidity) const;

  // What is remembered of the mailbox becomes exactly kept, in one transaction: messages
  // not in it (gone from the server, deleted) are forgotten, and a mailbox remembered
  // under another UIDVALIDITY is forgotten as a whole. false when the file cannot be
  // written; the file then holds what it held before.
  bool SaveMailbox(const MailboxKey& mailbox, const std::vector<JudgedMail>& kept);
  // The same with the kept messages made one at a time, so that a large mailbox's are never
  // all in memory at once: count of them, uidOf(i) the UID of the i-th (a view that lives
  // through the call), mailOf(i) the whole of it (asked for again as needed).
  bool SaveMailbox(const MailboxKey& mailbox, size_t count,
                   const std::function<std::string_view(size_t)>& uidOf,
                   const std::function<JudgedMail(size_t)>& mailOf);

  // Adds or replaces one message of the mailbox (a restored copy), keeping the others.
  bool Remember(const MailboxKey& mailbox, const JudgedMail& mail);

  // Forgets the mailboxes of every account not among accounts (deleted or changed ones).
  bool KeepOnlyAccounts(const std::vector<std::string>& accounts);

  // Every account with a remembered mailbox.
  std::vector<std::string> Accounts() const;

  // The quarantine copies put back into their mailboxes, by the copy's id: a copy is put
  // back once.
  bool WasRestored(uint64_t copyId) const;
  bool MarkRestored(uint64_t copyId);

 private:
  std::string path_;
};

}  // namespace store
