#include "mailfilter/secrets/sign_in_list.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace secrets {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS account_sign_in(account TEXT PRIMARY KEY, method TEXT NOT NULL,"
    " provider TEXT NOT NULL DEFAULT '', token_command TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS provider(name TEXT PRIMARY KEY,"
    " authorization_endpoint TEXT NOT NULL DEFAULT '', token_endpoint TEXT NOT NULL DEFAULT '',"
    " scopes TEXT NOT NULL DEFAULT '', client_id TEXT NOT NULL DEFAULT '',"
    " client_secret TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS secret(account TEXT NOT NULL, kind TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY(account, kind));";

// A statement with its parameters bound as texts, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, std::initializer_list<std::string> texts) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) return;
    int i = 1;
    for (const std::string& text : texts)
      sqlite3_bind_text(stmt_, i++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool Row() { return stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_ROW; }
  bool Done() { return stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_DONE; }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates the file owner-only before SQLite opens it (SQLite would take the umask's mode),
// or makes an existing one owner-only; never through a symbolic link.
bool MakeOwnerOnly(const std::string& path, bool create, std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
  ::close(fd);
  if (!ok) *error = path + ": not a file of this user that can be made owner-only";
  return ok;
}

std::optional<SignInList> OpenAt(const std::string& folder, bool create, std::string* error) {
  std::string path = folder + "/" + SignInList::kFileName;
  if (!create && ::access(path.c_str(), F_OK) != 0) {
    if (error != nullptr) error->clear();
    return std::nullopt;
  }
  std::string problem;
  if (!MakeOwnerOnly(path, create, &problem)) {
    if (error != nullptr) *error = problem;
    return std::nullopt;
  }
  return SignInList::Open(folder, error);
}

}  // namespace

const char* SignInMethodName(SignInMethod method) {
  switch (method) {
    case SignInMethod::XOAuth2:
      return "xoauth2";
    case SignInMethod::OAuthBearer:
      return "oauthbearer";
    case SignInMethod::Password:
      break;
  }
  return "password";
}

std::optional<SignInMethod> SignInMethodFromName(const std::string& name) {
  for (SignInMethod m : {SignInMethod::Password, SignInMethod::XOAuth2, SignInMethod::OAuthBearer})
    if (name == SignInMethodName(m)) return m;
  return std::nullopt;
}

std::optional<SignInList> SignInList::Open(const std::string& installFolder, std::string* error) {
  std::string path = installFolder + "/" + kFileName;
  std::string problem;
  if (!MakeOwnerOnly(path, true, &problem)) {
    if (error != nullptr) *error = problem;
    return std::nullopt;
  }
  SignInList list;
  if (sqlite3_open_v2(path.c_str(), &list.db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    if (error != nullptr)
      *error = path + ": " + (list.db_ ? sqlite3_errmsg(list.db_) : "cannot open");
    return std::nullopt;
  }
  sqlite3_busy_timeout(list.db_, 5000);
  if (!list.Exec(kSchema)) {
    if (error != nullptr) *error = path + ": " + list.error_;
    return std::nullopt;
  }
  return list;
}

std::optional<SignInList> SignInList::OpenExisting(const std::string& installFolder,
                                                   std::string* error) {
  return OpenAt(installFolder, false, error);
}

SignInList::SignInList(SignInList&& other) noexcept : db_(other.db_), error_(other.error_) {
  other.db_ = nullptr;
}

SignInList& SignInList::operator=(SignInList&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    error_ = other.error_;
    other.db_ = nullptr;
  }
  return *this;
}

SignInList::~SignInList() { sqlite3_close(db_); }

bool SignInList::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error_ = message != nullptr ? message : "SQLite error";
  sqlite3_free(message);
  return false;
}

std::optional<AccountSignIn> SignInList::Account(const std::string& accountKey) {
  Statement s(db_, "SELECT method, provider, token_command FROM account_sign_in WHERE account=?",
              {accountKey});
  if (!s.Row()) return std::nullopt;
  AccountSignIn signIn;
  // An unknown method (written by a later version) is read as a password sign-in, which
  // is what the account file alone says.
  signIn.method = SignInMethodFromName(s.Text(0)).value_or(SignInMethod::Password);
  signIn.provider = s.Text(1);
  signIn.tokenCommand = s.Text(2);
  return signIn;
}

bool SignInList::SetAccount(const std::string& accountKey, const AccountSignIn& signIn) {
  return Statement(
             db_,
             "INSERT OR REPLACE INTO account_sign_in(account, method, provider, "
             "token_command) VALUES(?,?,?,?)",
             {accountKey, SignInMethodName(signIn.method), signIn.provider, signIn.tokenCommand})
      .Done();
}

bool SignInList::RemoveAccount(const std::string& accountKey) {
  bool ok = Statement(db_, "DELETE FROM account_sign_in WHERE account=?", {accountKey}).Done();
  return Statement(db_, "DELETE FROM secret WHERE account=?", {accountKey}).Done() && ok;
}

std::optional<ProviderSettings> SignInList::Provider(const std::string& name) {
  Statement s(db_,
              "SELECT authorization_endpoint, token_endpoint, scopes, client_id, client_secret "
              "FROM provider WHERE name=?",
              {name});
  if (!s.Row()) return std::nullopt;
  return ProviderSettings{name, s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4)};
}

bool SignInList::SetProvider(const ProviderSettings& p) {
  return Statement(db_,
                   "INSERT OR REPLACE INTO provider(name, authorization_endpoint, token_endpoint,"
                   " scopes, client_id, client_secret) VALUES(?,?,?,?,?,?)",
                   {p.name, p.authorizationEndpoint, p.tokenEndpoint, p.scopes, p.clientId,
                    p.clientSecret})
      .Done();
}

std::optional<std::string> SignInList::Secret(const std::string& accountKey,
                                              const std::string& kind) {
  Statement s(db_, "SELECT value FROM secret WHERE account=? AND kind=?", {accountKey, kind});
  if (!s.Row()) return std::nullopt;
  return s.Text(0);
}

bool SignInList::SetSecret(const std::string& accountKey, const std::string& kind,
                           const std::string& value) {
  return Statement(db_, "INSERT OR REPLACE INTO secret(account, kind, value) VALUES(?,?,?)",
                   {accountKey, kind, value})
      .Done();
}

bool SignInList::ClearSecret(const std::string& accountKey, const std::string& kind) {
  return Statement(db_, "DELETE FROM secret WHERE account=? AND kind=?", {accountKey, kind}).Done();
}

std::vector<std::string> SignInList::Prune(const std::vector<std::string>& live) {
  std::set<std::string> keep(live.begin(), live.end());
  std::set<std::string> held;
  {
    Statement s(db_, "SELECT account FROM account_sign_in UNION SELECT account FROM secret", {});
    while (s.Row()) held.insert(s.Text(0));
  }
  std::vector<std::string> dropped;
  for (const std::string& key : held) {
    if (keep.count(key) != 0) continue;
    RemoveAccount(key);
    dropped.push_back(key);
  }
  return dropped;
}

}  // namespace secrets
