#include "mailfilter/store/judged_mail_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "mailfilter/store/owner_only_database.h"
#include "platform/sqlite_statement.h"

namespace store {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS mailbox ("
    " account TEXT PRIMARY KEY, uid_validity TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS judged ("
    " account TEXT NOT NULL, uid TEXT NOT NULL, sender TEXT NOT NULL, domain TEXT NOT NULL,"
    " subject TEXT NOT NULL, date TEXT NOT NULL, size INTEGER NOT NULL,"
    " attachments TEXT NOT NULL, part_extensions TEXT NOT NULL, repeat_key TEXT NOT NULL,"
    " spam_score INTEGER, fingerprint TEXT NOT NULL, reason TEXT NOT NULL,"
    " restored INTEGER NOT NULL, PRIMARY KEY (account, uid));"
    "CREATE TABLE IF NOT EXISTS restored_copy (copy_id INTEGER PRIMARY KEY)";

// Between the decoded reading's extensions, which are file name ends and hold no control
// characters of this kind.
constexpr char kExtensionSeparator = '\x1f';

using Db = OwnerOnlyDatabase;

// nullptr when the file is missing (and not to be created) or is no database of ours.
Db Open(const std::string& path, bool create) {
  return OpenOwnerOnlyDatabase(path, create, kSchema);
}

bool Exec(sqlite3* db, const char* sql) { return ExecSql(db, sql); }

std::string JoinExtensions(const std::vector<std::string>& extensions) {
  std::string joined;
  for (const std::string& extension : extensions) {
    if (!joined.empty()) joined += kExtensionSeparator;
    joined += extension;
  }
  return joined;
}

std::vector<std::string> SplitExtensions(const std::string& joined) {
  std::vector<std::string> extensions;
  if (joined.empty()) return extensions;
  size_t from = 0;
  for (;;) {
    const size_t end = joined.find(kExtensionSeparator, from);
    extensions.push_back(joined.substr(from, end - from));
    if (end == std::string::npos) return extensions;
    from = end + 1;
  }
}

// The mailbox's UIDVALIDITY as remembered; nullopt when the mailbox is not.
std::optional<std::string> RememberedValidity(sqlite3* db, const std::string& account) {
  platform::SqliteStatement row(db, "SELECT uid_validity FROM mailbox WHERE account = ?1");
  row.Bind(1, account);
  if (row.Step() != SQLITE_ROW) return std::nullopt;
  return row.Text(0);
}

constexpr const char* kInsertMail =
    "INSERT OR REPLACE INTO judged (account, uid, sender, domain, subject, date, size,"
    " attachments, part_extensions, repeat_key, spam_score, fingerprint, reason, restored)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// add: a statement of kInsertMail, run once more with mail's values.
bool InsertMail(platform::SqliteStatement& add, const std::string& account,
                const JudgedMail& mail) {
  add.Reset()
      .Bind(1, account)
      .Bind(2, mail.uid)
      .Bind(3, mail.sender)
      .Bind(4, mail.domain)
      .Bind(5, mail.subject)
      .Bind(6, mail.date)
      .Bind(7, mail.size)
      .Bind(8, mail.attachments)
      .Bind(9, JoinExtensions(mail.partExtensions))
      .Bind(10, mail.repeatKey)
      .Bind(12, mail.fingerprint)
      .Bind(13, mail.reason)
      .Bind(14, int64_t{mail.restored ? 1 : 0});
  if (mail.spamScore) add.Bind(11, *mail.spamScore);  // unbound stays NULL
  return add.Run();
}

constexpr const char* kSelectRows =
    "SELECT uid, sender, domain, subject, date, size, attachments, part_extensions,"
    " repeat_key, spam_score, fingerprint, reason, restored FROM judged WHERE account = ?1";

// Appends to mails the account's rows that sql (kSelectRows and a condition on ?2, bound
// to from when given) selects; false when the statement could not be run to its end.
bool ReadRows(sqlite3* db, const std::string& sql, const std::string& account,
              const std::string* from, std::vector<JudgedMail>* mails) {
  platform::SqliteStatement rows(db, sql.c_str());
  rows.Bind(1, account);
  if (from) rows.Bind(2, *from);
  int step;
  while ((step = rows.Step()) == SQLITE_ROW) {
    JudgedMail mail;
    mail.uid = rows.Text(0);
    mail.sender = rows.Text(1);
    mail.domain = rows.Text(2);
    mail.subject = rows.Text(3);
    mail.date = rows.Text(4);
    mail.size = rows.Integer(5);
    mail.attachments = rows.Text(6);
    mail.partExtensions = SplitExtensions(rows.Text(7));
    mail.repeatKey = rows.Text(8);
    if (!rows.IsNull(9)) mail.spamScore = rows.Integer(9);
    mail.fingerprint = rows.Text(10);
    mail.reason = rows.Text(11);
    mail.restored = rows.Integer(12) != 0;
    mails->push_back(std::move(mail));
  }
  return step == SQLITE_DONE;
}

// From this many messages on, a mailbox is read in two halves side by side.
constexpr int64_t kReadInHalvesFrom = 1024;

// Every message remembered of the account, whatever its UIDVALIDITY. A large mailbox is
// read as two halves by UID, the upper one on a thread and a connection of its own: the
// check waits for this read, and each row costs a seek from the index into the table.
// The first connection's read transaction keeps any writer from committing until both
// halves are read, so they are of one state of the file.
std::vector<JudgedMail> RowsOf(const std::string& path, sqlite3* db, const std::string& account) {
  std::vector<JudgedMail> mails;
  const bool inTransaction = ExecSql(db, "BEGIN");
  int64_t count = 0;
  {
    platform::SqliteStatement rows(db, "SELECT count(*) FROM judged WHERE account = ?1");
    if (rows.Bind(1, account).Step() == SQLITE_ROW) count = std::max<int64_t>(0, rows.Integer(0));
  }
  // Room for them all at once: a large mailbox's rows are not moved as the vector grows.
  mails.reserve(static_cast<size_t>(count));
  std::optional<std::string> middle;
  if (inTransaction && count >= kReadInHalvesFrom) {
    platform::SqliteStatement at(
        db, "SELECT uid FROM judged WHERE account = ?1 ORDER BY uid LIMIT 1 OFFSET ?2");
    if (at.Bind(1, account).Bind(2, count / 2).Step() == SQLITE_ROW) middle = at.Text(0);
  }
  std::vector<JudgedMail> upper;
  bool upperRead = false;
  std::thread other;
  if (middle) {
    try {
      other = std::thread([&] {
        OwnerOnlyDatabase second = OpenOwnerOnlyDatabase(path, false, kSchema);
        upperRead = second && ReadRows(second.get(), std::string(kSelectRows) + " AND uid >= ?2",
                                       account, &*middle, &upper);
      });
    } catch (const std::system_error&) {
      middle.reset();  // no thread to be had: one read of the whole
    }
  }
  if (!middle) {
    ReadRows(db, kSelectRows, account, nullptr, &mails);
  } else {
    ReadRows(db, std::string(kSelectRows) + " AND uid < ?2", account, &*middle, &mails);
    other.join();
    if (!upperRead) {
      upper.clear();
      ReadRows(db, std::string(kSelectRows) + " AND uid >= ?2", account, &*middle, &upper);
    }
    std::move(upper.begin(), upper.end(), std::back_inserter(mails));
  }
  if (inTransaction) ExecSql(db, "COMMIT");
  return mails;
}

// Within a transaction: the mailbox under uidValidity, forgetting what it held under
// another.
bool SetValidity(sqlite3* db, const MailboxKey& mailbox) {
  const std::optional<std::string> known = RememberedValidity(db, mailbox.account);
  if (known == mailbox.uidValidity) return true;
  platform::SqliteStatement forget(db, "DELETE FROM judged WHERE account = ?1");
  platform::SqliteStatement set(
      db, "INSERT OR REPLACE INTO mailbox (account, uid_validity) VALUES (?1, ?2)");
  return forget.Bind(1, mailbox.account).Run() &&
         set.Bind(1, mailbox.account).Bind(2, mailbox.uidValidity).Run();
}

bool Finish(sqlite3* db, bool ok) { return Exec(db, ok ? "COMMIT" : "ROLLBACK") && ok; }

}  // namespace

JudgedMailStore::JudgedMailStore(std::string installPath)
    : path_(std::move(installPath) + "/" + kFileName) {}

std::vector<JudgedMail> JudgedMailStore::Mailbox(const MailboxKey& mailbox) const {
  Db db = Open(path_, false);
  if (!db || RememberedValidity(db.get(), mailbox.account) != mailbox.uidValidity) return {};
  return RowsOf(path_, db.get(), mailbox.account);
}

std::vector<JudgedMail> JudgedMailStore::MailboxOf(const std::string& account,
                                                   std::optional<std::string>* uidValidity) const {
  uidValidity->reset();
  Db db = Open(path_, false);
  if (!db) return {};
  *uidValidity = RememberedValidity(db.get(), account);
  if (!*uidValidity) return {};
  return RowsOf(path_, db.get(), account);
}

namespace {

// A column's bytes as SQLite holds them, without a copy.
std::string_view ColumnText(sqlite3_stmt* row, int column) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
  return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_column_bytes(row, column)))
               : std::string_view();
}

// Whether the row (in RowsOf's column order) holds exactly mail.
bool RowHolds(sqlite3_stmt* row, const JudgedMail& mail) {
  const bool scoreSame = mail.spamScore ? sqlite3_column_type(row, 9) != SQLITE_NULL &&
                                              sqlite3_column_int64(row, 9) == *mail.spamScore
                                        : sqlite3_column_type(row, 9) == SQLITE_NULL;
  return scoreSame && ColumnText(row, 1) == mail.sender && ColumnText(row, 2) == mail.domain &&
         ColumnText(row, 3) == mail.subject && ColumnText(row, 4) == mail.date &&
         sqlite3_column_int64(row, 5) == mail.size && ColumnText(row, 6) == mail.attachments &&
         ColumnText(row, 7) == JoinExtensions(mail.partExtensions) &&
         ColumnText(row, 8) == mail.repeatKey && ColumnText(row, 10) == mail.fingerprint &&
         ColumnText(row, 11) == mail.reason &&
         (sqlite3_column_int64(row, 12) != 0) == mail.restored;
}

}  // namespace

// Only what differs is written: a check that found the mailbox as it left it (the timer's
// usual case) changes no page of the file and so makes it wait for no disk. The rows are
// compared where SQLite holds them, without a copy of each.
bool JudgedMailStore::SaveMailbox(const MailboxKey& mailbox, const std::vector<JudgedMail>& kept) {
  return SaveMailbox(
      mailbox, kept.size(), [&kept](size_t i) { return std::string_view(kept[i].uid); },
      [&kept](size_t i) { return kept[i]; });
}

bool JudgedMailStore::SaveMailbox(const MailboxKey& mailbox, size_t count,
                                  const std::function<std::string_view(size_t)>& uidOf,
                                  const std::function<JudgedMail(size_t)>& mailOf) {
  Db db = Open(path_, true);
  if (!db || !Exec(db.get(), "BEGIN IMMEDIATE")) return false;
  bool ok = SetValidity(db.get(), mailbox);
  // Each UID's last entry counts, as INSERT OR REPLACE would leave it.
  std::unordered_map<std::string_view, size_t> wanted;
  wanted.reserve(count);
  for (size_t i = 0; i < count; ++i) wanted[uidOf(i)] = i;
  std::vector<std::string> gone;
  {
    platform::SqliteStatement rows(
        db.get(),
        "SELECT uid, sender, domain, subject, date, size, attachments, part_extensions,"
        " repeat_key, spam_score, fingerprint, reason, restored FROM judged WHERE account = ?1");
    rows.Bind(1, mailbox.account);
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
      auto entry = wanted.find(ColumnText(rows.Get(), 0));
      if (entry == wanted.end()) {
        gone.emplace_back(ColumnText(rows.Get(), 0));
      } else if (RowHolds(rows.Get(), mailOf(entry->second))) {
        wanted.erase(entry);
      }
    }
    ok = ok && step == SQLITE_DONE;
  }
  platform::SqliteStatement forget(db.get(), "DELETE FROM judged WHERE account = ?1 AND uid = ?2");
  for (const std::string& uid : gone)
    ok = ok && forget.Reset().Bind(1, mailbox.account).Bind(2, uid).Run();
  platform::SqliteStatement add(db.get(), kInsertMail);
  for (const auto& [uid, at] : wanted) ok = ok && InsertMail(add, mailbox.account, mailOf(at));
  return Finish(db.get(), ok);
}

bool JudgedMailStore::Remember(const MailboxKey& mailbox, const JudgedMail& mail) {
  Db db = Open(path_, true);
  if (!db || !Exec(db.get(), "BEGIN IMMEDIATE")) return false;
  platform::SqliteStatement add(db.get(), kInsertMail);
  const bool ok = SetValidity(db.get(), mailbox) && InsertMail(add, mailbox.account, mail);
  return Finish(db.get(), ok);
}

bool JudgedMailStore::KeepOnlyAccounts(const std::vector<std::string>& accounts) {
  Db db = Open(path_, false);
  if (!db) return true;  // nothing remembered, nothing to forget
  // The usual cycle: every remembered mailbox is one of the accounts. Seen by a read
  // alone, which waits for no writer and makes none wait.
  {
    const std::set<std::string> kept(accounts.begin(), accounts.end());
    bool allKept = true;
    platform::SqliteStatement rows(
        db.get(), "SELECT account FROM mailbox UNION SELECT DISTINCT account FROM judged");
    int step = SQLITE_DONE;
    while (allKept && (step = rows.Step()) == SQLITE_ROW) allKept = kept.count(rows.Text(0)) != 0;
    if (allKept && step == SQLITE_DONE) return true;
  }
  if (!Exec(db.get(), "BEGIN IMMEDIATE")) return false;
  bool ok = Exec(db.get(), "CREATE TEMP TABLE IF NOT EXISTS keep (account TEXT PRIMARY KEY)") &&
            Exec(db.get(), "DELETE FROM keep");
  for (const std::string& account : accounts) {
    platform::SqliteStatement add(db.get(), "INSERT OR IGNORE INTO keep (account) VALUES (?1)");
    ok = ok && add.Bind(1, account).Run();
  }
  ok = ok && Exec(db.get(), "DELETE FROM judged WHERE account NOT IN (SELECT account FROM keep)") &&
       Exec(db.get(), "DELETE FROM mailbox WHERE account NOT IN (SELECT account FROM keep)");
  return Finish(db.get(), ok);
}

std::vector<std::string> JudgedMailStore::Accounts() const {
  std::vector<std::string> accounts;
  Db db = Open(path_, false);
  if (!db) return accounts;
  platform::SqliteStatement rows(db.get(), "SELECT account FROM mailbox ORDER BY account");
  while (rows.Step() == SQLITE_ROW) accounts.push_back(rows.Text(0));
  return accounts;
}

bool JudgedMailStore::WasRestored(uint64_t copyId) const {
  Db db = Open(path_, false);
  if (!db) return false;
  platform::SqliteStatement row(db.get(), "SELECT 1 FROM restored_copy WHERE copy_id = ?1");
  row.Bind(1, static_cast<int64_t>(copyId));
  return row.Step() == SQLITE_ROW;
}

bool JudgedMailStore::MarkRestored(uint64_t copyId) {
  Db db = Open(path_, true);
  if (!db) return false;
  platform::SqliteStatement mark(db.get(),
                                 "INSERT OR IGNORE INTO restored_copy (copy_id) VALUES (?1)");
  return mark.Bind(1, static_cast<int64_t>(copyId)).Run();
}

}  // namespace store
