#include "mailfilter/store/owner_only_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/own_file.h"

namespace store {
namespace {

// What the user's correspondents wrote about is nobody else's business. The file must be
// a plain file of this user's whether or not it is created here: another user's database
// planted at the name in a shared folder would otherwise be filled with our mail's
// senders and subjects.
bool IsOwnFile(const std::string& path, bool create) {
  const int fd = platform::OpenOwnFile(path, create ? O_RDWR | O_CREAT : O_RDONLY);
  if (fd < 0) return false;
  const bool ok = !create || ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

// SQLite plays a journal left at the database's name back into the database when it
// opens it: one put there by another user would rewrite what we remember. SQLite itself
// refuses a link there; a file that is not ours is refused here.
bool SideFilesAreOwn(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    struct stat st {};
    if (::lstat((path + suffix).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  }
  return true;
}

}  // namespace

OwnerOnlyDatabase OpenOwnerOnlyDatabase(const std::string& path, bool create, const char* schema) {
  if (!IsOwnFile(path, create) || !SideFilesAreOwn(path)) return nullptr;
  sqlite3* raw = nullptr;
  // NOMUTEX: a connection is opened, used and closed by one thread, so the lock SQLite would
  // take around every call (every column of every row read) guards nothing.
  if (sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return nullptr;
  }
  OwnerOnlyDatabase db(raw);
  // A command may write while the background program's batch does.
  sqlite3_busy_timeout(raw, 5000);
  // The whole schema in one transaction: a new file is made with one wait for the disk
  // instead of one per table, and an existing one is only read.
  const std::string inOne = std::string("BEGIN;") + schema + ";COMMIT";
  if (!ExecSql(raw, inOne.c_str())) {
    ExecSql(raw, "ROLLBACK");
    return nullptr;
  }
  return db;
}

bool ExecSql(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace store
