#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/own_file.h"
#include "platform/private_folder.h"
#include "platform/registry_path.h"
#include "platform/sqlite_statement.h"

namespace platform {
namespace {

// The type numbers the platform gives these value kinds, so a look into the file with
// the sqlite3 shell reads naturally.
constexpr int64_t kStringType = 1;
constexpr int64_t kDwordType = 4;

// Both programs write the hive; a writer waits this long for the other one's lock.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys(id TEXT PRIMARY KEY, path TEXT NOT NULL)"
    " WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS reg_values(key TEXT NOT NULL, id TEXT NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, data, PRIMARY KEY(key, id)) WITHOUT ROWID;";

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return (entry && entry->pw_dir) ? entry->pw_dir : ".";
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// SQLite gives the journal files the permission bits of the database file, so creating
// that file owner-only keeps the whole hive private.
bool CreatePrivateFile(const std::string& path) {
  if (!MakeFolders(ParentFolder(path), 0700)) return false;
  int fd = OpenOwnFile(path, O_RDWR | O_CREAT);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string PragmaAnswer(sqlite3* db, const char* pragma) {
  SqliteStatement statement(db, pragma);
  return statement.Step() == SQLITE_ROW ? AsciiLower(statement.Text(0)) : std::string();
}

// The mode is asked first because changing it needs the database to itself, which it
// need not have while the other program is reading. Each statement is finished before
// the next: an unfinished one would hold a read transaction open.
bool UseWriteAheadLog(sqlite3* db) {
  return PragmaAnswer(db, "PRAGMA journal_mode") == "wal" ||
         PragmaAnswer(db, "PRAGMA journal_mode=WAL") == "wal";
}

RegValue ValueFromRow(const SqliteStatement& row) {
  RegValue value;
  value.name = row.Text(0);
  if (row.Integer(1) == kDwordType) {
    value.type = RegType::Dword;
    value.dword = static_cast<uint32_t>(row.Integer(2));
  } else {
    value.text = row.Text(2);
  }
  return value;
}

// BEGIN IMMEDIATE takes the write lock up front: a read lock upgraded later could
// deadlock against the other program's writer instead of waiting for it.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db), open_(Exec(db, "BEGIN IMMEDIATE")) {}
  ~WriteTransaction() {
    if (open_) Exec(db_, "ROLLBACK");
  }
  bool Open() const { return open_; }
  bool Commit() {
    open_ = !Exec(db_, "COMMIT");
    return !open_;
  }

 private:
  sqlite3* db_;
  bool open_;
};

bool KeyRowExists(sqlite3* db, const KeyPath& key) {
  if (key.id.empty()) return true;  // HKEY_LOCAL_MACHINE itself
  SqliteStatement query(db, "SELECT 1 FROM reg_keys WHERE id = ?");
  return query.Bind(1, key.id).Step() == SQLITE_ROW;
}

}  // namespace

struct Registry::Db {
  ~Db() { Close(); }
  void Close() {
    sqlite3_close(handle);
    handle = nullptr;
    writable = false;
  }
  // The error of the handle an Open gave up on, for Noted.
  void CloseAfterFailure() {
    closedWith = handle ? sqlite3_errcode(handle) : SQLITE_CANTOPEN;
    Close();
  }
  std::mutex mutex;  // one Registry may serve the GUI thread and the engine threads
  sqlite3* handle = nullptr;
  bool writable = false;
  int closedWith = SQLITE_OK;
};

std::string Registry::DefaultHivePath() {
  std::string path = EnvOrEmpty("VANTREL_REGISTRY");
  if (!path.empty()) return path;
  std::string data = EnvOrEmpty("XDG_DATA_HOME");
  if (data.empty() || data.front() != '/') data = HomeFolder() + "/.local/share";
  return data + "/vantrel/registry.db";
}

Registry::Registry(std::string hivePath) : path_(std::move(hivePath)), db_(new Db) {}

Registry::~Registry() = default;

// Remembers whether a failed call failed on the other program's lock. Called with the
// database mutex held.
template <typename Result>
Result Registry::Noted(Result result) {
  const int code = (db_->handle ? sqlite3_errcode(db_->handle) : db_->closedWith) & 0xff;
  busy_ = !result && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
  return result;
}

// A read never creates the hive: a missing file simply has no keys. A write creates it
// owner-only together with its folder.
bool Registry::Open(bool forWriting) {
  if (db_->handle && (db_->writable || !forWriting)) return true;
  db_->Close();
  db_->closedWith = SQLITE_OK;
  if (forWriting ? !CreatePrivateFile(path_) : !FileExists(path_)) return false;
  if (sqlite3_open_v2(path_.c_str(), &db_->handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    db_->CloseAfterFailure();
    return false;
  }
  sqlite3_busy_timeout(db_->handle, kBusyTimeoutMs);
  if (!forWriting) return true;
  if (!UseWriteAheadLog(db_->handle) || !Exec(db_->handle, kSchema)) {
    db_->CloseAfterFailure();
    return false;
  }
  db_->writable = true;
  return true;
}

bool Registry::KeyExists(const std::string& key) {
  const KeyPath path = ParseKeyPath(key);
  if (path.id.empty()) return true;
  std::lock_guard lock(db_->mutex);
  return Noted(Open(false) && KeyRowExists(db_->handle, path));
}

bool Registry::CreateKey(const std::string& key) {
  std::lock_guard lock(db_->mutex);
  return Noted(CreateKeyLocked(key));
}

bool Registry::CreateKeyLocked(const std::string& key) {
  if (!Open(true)) return false;
  WriteTransaction transaction(db_->handle);
  if (!transaction.Open()) return false;
  for (const KeyPath& part : KeyAndParents(ParseKeyPath(key))) {
    SqliteStatement insert(db_->handle, "INSERT OR IGNORE INTO reg_keys(id, path) VALUES(?, ?)");
    if (!insert.Bind(1, part.id).Bind(2, part.display).Run()) return false;
  }
  return transaction.Commit();
}

std::optional<RegValue> Registry::QueryValue(const std::string& key, const std::string& name) {
  std::lock_guard lock(db_->mutex);
  if (!Open(false)) return Noted(std::optional<RegValue>());
  SqliteStatement query(db_->handle,
                        "SELECT name, type, data FROM reg_values WHERE key = ? AND id = ?");
  query.Bind(1, ParseKeyPath(key).id).Bind(2, AsciiLower(name));
  if (query.Step() != SQLITE_ROW) return Noted(std::optional<RegValue>());
  return Noted(std::optional<RegValue>(ValueFromRow(query)));
}

std::optional<std::string> Registry::QueryString(const std::string& key, const std::string& name,
                                                 size_t bufferSize) {
  std::optional<RegValue> value = QueryValue(key, name);
  if (!value || value->type != RegType::String) return std::nullopt;
  if (value->text.size() >= bufferSize) return std::nullopt;  // no room for the zero
  return std::move(value->text);
}

std::optional<uint32_t> Registry::QueryDword(const std::string& key, const std::string& name) {
  std::optional<RegValue> value = QueryValue(key, name);
  if (!value || value->type != RegType::Dword) return std::nullopt;
  return value->dword;
}

bool Registry::SetString(const std::string& key, const std::string& name, const std::string& text) {
  RegValue value{name, RegType::String, text, 0};
  return SetValue(key, value);
}

bool Registry::SetDword(const std::string& key, const std::string& name, uint32_t dword) {
  RegValue value{name, RegType::Dword, "", dword};
  return SetValue(key, value);
}

// A value written again keeps the letter case of its name as first written.
bool Registry::SetValue(const std::string& key, const RegValue& value) {
  std::lock_guard lock(db_->mutex);
  return Noted(SetValueLocked(key, value));
}

bool Registry::SetValueLocked(const std::string& key, const RegValue& value) {
  const KeyPath path = ParseKeyPath(key);
  if (!Open(true)) return false;
  WriteTransaction transaction(db_->handle);
  if (!transaction.Open() || !KeyRowExists(db_->handle, path)) return false;
  SqliteStatement upsert(db_->handle,
                         "INSERT INTO reg_values(key, id, name, type, data) VALUES(?, ?, ?, ?, ?)"
                         " ON CONFLICT(key, id) DO UPDATE SET type = excluded.type,"
                         " data = excluded.data");
  upsert.Bind(1, path.id).Bind(2, AsciiLower(value.name)).Bind(3, value.name);
  if (value.type == RegType::Dword) {
    upsert.Bind(4, kDwordType).Bind(5, int64_t{value.dword});
  } else {
    upsert.Bind(4, kStringType).Bind(5, value.text);
  }
  return upsert.Run() && transaction.Commit();
}

std::vector<RegValue> Registry::ListValues(const std::string& key) {
  std::vector<RegValue> values;
  std::lock_guard lock(db_->mutex);
  if (!Open(false)) return values;
  SqliteStatement query(db_->handle,
                        "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY id");
  query.Bind(1, ParseKeyPath(key).id);
  while (query.Step() == SQLITE_ROW) values.push_back(ValueFromRow(query));
  return values;
}

bool Registry::DeleteValue(const std::string& key, const std::string& name) {
  std::lock_guard lock(db_->mutex);
  if (!FileExists(path_) || !Open(true)) return false;
  SqliteStatement remove(db_->handle, "DELETE FROM reg_values WHERE key = ? AND id = ?");
  remove.Bind(1, ParseKeyPath(key).id).Bind(2, AsciiLower(name));
  return remove.Run() && sqlite3_changes(db_->handle) > 0;
}

bool Registry::DeleteKey(const std::string& key) {
  const KeyPath path = ParseKeyPath(key);
  if (path.id.empty()) return false;  // the root of the hive stays
  std::lock_guard lock(db_->mutex);
  if (!FileExists(path_) || !Open(true)) return false;
  WriteTransaction transaction(db_->handle);
  if (!transaction.Open() || !KeyRowExists(db_->handle, path)) return false;
  // The key and everything below it: ids that equal it or continue it after a backslash.
  SqliteStatement values(db_->handle,
                         "DELETE FROM reg_values WHERE key = ?1"
                         " OR substr(key, 1, length(?1) + 1) = ?1 || '\\'");
  SqliteStatement keys(db_->handle,
                       "DELETE FROM reg_keys WHERE id = ?1"
                       " OR substr(id, 1, length(?1) + 1) = ?1 || '\\'");
  return values.Bind(1, path.id).Run() && keys.Bind(1, path.id).Run() && transaction.Commit();
}

}  // namespace platform
