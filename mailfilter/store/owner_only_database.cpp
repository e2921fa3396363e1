#include "mailfilter/store/owner_only_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

// What the user's correspondents wrote about is nobody else's business.
bool MakeOwnerOnly(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

OwnerOnlyDatabase OpenOwnerOnlyDatabase(const std::string& path, bool create, const char* schema) {
  if (create && !MakeOwnerOnly(path)) return nullptr;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(raw);
    return nullptr;
  }
  OwnerOnlyDatabase db(raw);
  // A command may write while the background program's batch does.
  sqlite3_busy_timeout(raw, 5000);
  if (!ExecSql(raw, schema)) return nullptr;
  return db;
}

bool ExecSql(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace store
