#include "mailfilter/store/pending_senders.h"

#include <sqlite3.h>

#include <memory>

#include "mailfilter/store/owner_only_database.h"
#include "platform/sqlite_statement.h"

namespace store {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS pending ("
    " address TEXT PRIMARY KEY COLLATE NOCASE, name TEXT NOT NULL, domain TEXT NOT NULL,"
    " account TEXT NOT NULL, first_seen INTEGER NOT NULL, messages INTEGER NOT NULL,"
    " ignored INTEGER NOT NULL DEFAULT 0)";

using Db = OwnerOnlyDatabase;

// nullptr when the file is missing (and not to be created) or is no database of ours.
Db Open(const std::string& path, bool create) {
  return OpenOwnerOnlyDatabase(path, create, kSchema);
}

bool Exec(sqlite3* db, const char* sql) { return ExecSql(db, sql); }

PendingSender FromRow(const platform::SqliteStatement& row) {
  return {row.Text(0), row.Text(1), row.Text(2), row.Integer(3), row.Integer(4)};
}

constexpr const char* kColumns = "SELECT name, domain, account, first_seen, messages FROM pending";

}  // namespace

PendingSenderStore::PendingSenderStore(std::string installPath)
    : path_(std::move(installPath) + "/" + kFileName) {}

bool PendingSenderStore::Add(const std::vector<PendingSender>& senders) {
  if (senders.empty()) return true;
  Db db = Open(path_, true);
  if (!db || !Exec(db.get(), "BEGIN IMMEDIATE")) return false;
  bool ok = true;
  for (const PendingSender& s : senders) {
    platform::SqliteStatement add(
        db.get(),
        "INSERT INTO pending (address, name, domain, account, first_seen, messages)"
        " VALUES (?1, ?2, ?3, ?4, ?5, 1) ON CONFLICT(address) DO UPDATE SET"
        " messages = messages + 1, ignored = 0");
    ok = ok && add.Bind(1, s.Address())
                   .Bind(2, s.name)
                   .Bind(3, s.domain)
                   .Bind(4, s.account)
                   .Bind(5, s.firstSeen)
                   .Run();
  }
  return Exec(db.get(), ok ? "COMMIT" : "ROLLBACK") && ok;
}

std::vector<PendingSender> PendingSenderStore::List() const {
  std::vector<PendingSender> senders;
  Db db = Open(path_, false);
  if (!db) return senders;
  platform::SqliteStatement rows(
      db.get(),
      (std::string(kColumns) + " WHERE ignored = 0 ORDER BY first_seen, address").c_str());
  while (rows.Step() == SQLITE_ROW) senders.push_back(FromRow(rows));
  return senders;
}

std::optional<PendingSender> PendingSenderStore::Find(const std::string& address) const {
  Db db = Open(path_, false);
  if (!db) return std::nullopt;
  platform::SqliteStatement row(
      db.get(), (std::string(kColumns) + " WHERE address = ?1 AND ignored = 0").c_str());
  row.Bind(1, address);
  if (row.Step() != SQLITE_ROW) return std::nullopt;
  return FromRow(row);
}

bool PendingSenderStore::Remove(const std::string& address) {
  Db db = Open(path_, false);
  if (!db) return false;
  platform::SqliteStatement remove(db.get(), "DELETE FROM pending WHERE address = ?1");
  return remove.Bind(1, address).Run() && sqlite3_changes(db.get()) > 0;
}

bool PendingSenderStore::MarkIgnored(const std::string& address) {
  Db db = Open(path_, false);
  if (!db) return false;
  platform::SqliteStatement mark(
      db.get(), "UPDATE pending SET ignored = 1 WHERE address = ?1 AND ignored = 0");
  return mark.Bind(1, address).Run() && sqlite3_changes(db.get()) > 0;
}

std::vector<std::string> PendingSenderStore::IgnoredAddresses() const {
  std::vector<std::string> addresses;
  Db db = Open(path_, false);
  if (!db) return addresses;
  platform::SqliteStatement rows(db.get(), "SELECT address FROM pending WHERE ignored = 1");
  while (rows.Step() == SQLITE_ROW) addresses.push_back(rows.Text(0));
  return addresses;
}

void PendingSenderStore::ForgetIgnored(const std::vector<std::string>& addresses) {
  if (addresses.empty()) return;
  Db db = Open(path_, false);
  if (!db || !Exec(db.get(), "BEGIN IMMEDIATE")) return;
  for (const std::string& address : addresses) {
    platform::SqliteStatement forget(db.get(),
                                     "DELETE FROM pending WHERE address = ?1 AND ignored = 1");
    forget.Bind(1, address).Run();
  }
  Exec(db.get(), "COMMIT");
}

}  // namespace store
