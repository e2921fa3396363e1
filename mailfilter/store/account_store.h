// The configured mailboxes: one record line per account in "JOVList.jov" in the install
// folder.
//
// A live record is the protocol's letter (the engine's protocol table says which letter
// stands for which protocol: "P" POP3, "I" IMAP), the account name, the server,
// the user name and the password ("*" when none is stored), joined by "|" and ended by
// CR LF. The file is only ever appended to: deleting writes "-->" over the first three
// bytes of a line and "<--" over the three before its line end, and "Compact Data Files"
// rewrites the file without the marked lines. A record's RecordOffset (the position of its
// first byte) is its handle until the next compaction.
//
// The file holds passwords in plain text, so it is kept readable by its owner only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store {

struct MailAccount {
  char protocolLetter = 0;  // as the line begins
  std::string name, server, userName;
  std::string password;  // "*" or empty: no password is stored
  int32_t offset = -1;   // RecordOffset; -1 for an account not read from the file
};

// One row of the account pages' lists.
struct AccountRow {
  std::string displayText;  // the account name, or the server for an unnamed account
  char protocolLetter;      // the line's first character
  int32_t offset;
};

// One live record as the engine reads it.
struct EngineAccountLine {
  char protocolLetter;
  std::string fields;  // name|server|user|password
  bool operator==(const EngineAccountLine&) const = default;
};

enum class AppendResult { Ok, FieldNotStorable, WriteFailed };

class AccountStore {
 public:
  static constexpr const char* kFileName = "JOVList.jov";
  static constexpr mode_t kFileMode = 0600;

  explicit AccountStore(std::string installPath);

  // One row per live record, in file order; the names of named accounts are appended to
  // accountNames (the account page's duplicate-name check).
  std::vector<AccountRow> List(std::vector<std::string>* accountNames = nullptr) const;

  // Writes the record at the end of the file. A field holding "|", CR or LF cannot be
  // stored without breaking the line: nothing is written and badField names the field
  // ("Account Name", "Incoming mail server", "User Name" or "Password").
  AppendResult Append(const MailAccount& account, std::string* badField = nullptr) const;

  // Marks the record at offset deleted; an offset that is not the start of a line (a
  // stale one) changes nothing. The file is written only when it is a plain file of this
  // user's, never through a link at its name. false, with *why saying why, when nothing
  // was marked.
  bool MarkDeleted(int32_t offset, std::string* why = nullptr) const;

  // The live record at offset, for "Change".
  std::optional<MailAccount> ReadAt(int32_t offset) const;

  // The engine copy: every live record in file order, its letter apart from the rest of
  // the line after the "|" that follows the letter. 1 when the file could be read, -1 when
  // not (the list is then empty).
  int LoadForEngine(std::vector<EngineAccountLine>* accounts) const;

  // Rewrites the friend list, the blocked list and the account file, in that order,
  // without their deleted lines. A file that cannot be read or replaced is left as it is.
  void CompactDataFiles() const;

  std::string FilePath() const { return installPath_ + "/" + kFileName; }

 private:
  std::string installPath_;
};

// The record line Append writes for account, CR LF included.
std::string AccountRecordLine(const MailAccount& account);

// The account encoded in a record line (line end dropped or not).
MailAccount ParseAccountLine(std::string_view line);

}  // namespace store
