// The install folder's small SQLite stores (remembered judgements, pending senders): files
// only their owner can read, opened without following a link in their place.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace store {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using OwnerOnlyDatabase = std::unique_ptr<sqlite3, CloseDatabase>;

// Opens path's database and makes sure schema's tables exist. The connection is for the
// thread that opens it alone. With create, a missing file
// is first made owner-only (SQLite would make it with the umask's bits) and an existing one
// is made so. nullptr when the file is missing (and not to be created), is a link, another
// kind of file or another user's, when a journal beside it (-journal, -wal, -shm) is not a
// plain file of this user's, or when it is no database.
OwnerOnlyDatabase OpenOwnerOnlyDatabase(const std::string& path, bool create, const char* schema);

// One statement without results; true when it succeeded.
bool ExecSql(sqlite3* db, const char* sql);

}  // namespace store
