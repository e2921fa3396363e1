#include "mailfilter/store/account_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "mailfilter/store/record_compaction.h"
#include "mailfilter/store/record_lines.h"
#include "mailfilter/store/sender_list_store.h"
#include "platform/own_file.h"

namespace store {
namespace {

constexpr std::string_view kDeletedMark = "-->";
constexpr std::string_view kDeletedEndMark = "<--";

// The first field that cannot be part of a record line, by its label on the account page.
const char* UnstorableField(const MailAccount& account) {
  auto bad = [](const std::string& field) {
    return field.find_first_of("|\r\n") != std::string::npos;
  };
  if (bad(account.name)) return "Account Name";
  if (bad(account.server)) return "Incoming mail server";
  if (bad(account.userName)) return "User Name";
  if (bad(account.password)) return "Password";
  return nullptr;
}

// An older file may have been made with the umask's bits; it holds passwords. Only the
// file itself is changed: a link in its place, or a file of another user's, keeps its
// target's bits (and the append that follows refuses it).
void RestrictToOwner(const std::string& path) {
  const int fd = platform::OpenOwnFile(path, O_RDONLY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, AccountStore::kFileMode);
  ::close(fd);
}

std::string_view NextField(std::string_view* rest) {
  size_t bar = rest->find('|');
  std::string_view field = rest->substr(0, bar);
  rest->remove_prefix(bar == std::string_view::npos ? rest->size() : bar + 1);
  return field;
}

// The list row of one live line: after the kind and its "|", an unnamed record begins
// with a second "|"; the display text runs up to the next "|" (empty when there is none).
AccountRow RowOf(int64_t offset, std::string_view line, bool* named) {
  AccountRow row{"", line.empty() ? '\0' : line[0], static_cast<int32_t>(offset)};
  std::string_view rest = line.substr(std::min<size_t>(2, line.size()));
  *named = rest.substr(0, 1) != "|";
  if (!*named) rest.remove_prefix(1);
  size_t bar = rest.find('|');
  if (bar != std::string_view::npos) row.displayText = std::string(rest.substr(0, bar));
  return row;
}

}  // namespace

std::string AccountRecordLine(const MailAccount& account) {
  std::string line = std::string(1, account.protocolLetter) + "|";
  line += account.name + "|" + account.server + "|" + account.userName + "|";
  line += account.password.empty() ? "*" : account.password;
  line += "\r\n";
  return line;
}

MailAccount ParseAccountLine(std::string_view line) {
  line = records::WithoutTrailingCr(line);
  MailAccount account;
  account.protocolLetter = line.empty() ? '\0' : line[0];
  std::string_view rest = line.substr(std::min<size_t>(2, line.size()));
  account.name = NextField(&rest);
  account.server = NextField(&rest);
  account.userName = NextField(&rest);
  account.password = rest;
  return account;
}

AccountStore::AccountStore(std::string installPath) : installPath_(std::move(installPath)) {}

std::vector<AccountRow> AccountStore::List(std::vector<std::string>* accountNames) const {
  std::vector<AccountRow> rows;
  std::string bytes;
  {
    std::lock_guard lock(records::RecordFileLock());
    if (!records::ReadWholeFile(FilePath(), &bytes)) return rows;
  }
  records::ForEachLine(bytes, [&](int64_t offset, std::string_view line) {
    if (records::StartsWith(line, kDeletedMark)) return;
    bool named = false;
    rows.push_back(RowOf(offset, line, &named));
    if (named && accountNames) accountNames->push_back(rows.back().displayText);
  });
  return rows;
}

AppendResult AccountStore::Append(const MailAccount& account, std::string* badField) const {
  if (const char* field = UnstorableField(account)) {
    if (badField) *badField = field;
    return AppendResult::FieldNotStorable;
  }
  std::lock_guard lock(records::RecordFileLock());
  RestrictToOwner(FilePath());
  if (records::AppendRecordLine(FilePath(), AccountRecordLine(account), kFileMode) < 0)
    return AppendResult::WriteFailed;
  return AppendResult::Ok;
}

bool AccountStore::MarkDeleted(int32_t offset, std::string* why) const {
  std::lock_guard lock(records::RecordFileLock());
  int fd = records::OpenToMark(FilePath(), why);
  if (fd < 0) return false;
  std::string line;
  int64_t lineEnd = 0;
  bool marked = false;
  if (records::ReadLineAt(fd, offset, &line, &lineEnd) && line.size() >= kDeletedMark.size()) {
    marked = records::WriteAt(fd, offset, kDeletedMark);
    // "<--" goes over the three bytes before the line end; a line too short to hold both
    // marks gets only the first, which is the one readers look at.
    int64_t contentEnd = offset + static_cast<int64_t>(records::WithoutTrailingCr(line).size());
    if (contentEnd - 3 >= offset + 3) records::WriteAt(fd, contentEnd - 3, kDeletedEndMark);
    marked = ::fdatasync(fd) == 0 && marked;
    if (!marked && why) *why = "cannot write the deletion mark into " + FilePath();
  } else if (why) {
    *why = "no record starts at that place of " + FilePath();
  }
  ::close(fd);
  return marked;
}

std::optional<MailAccount> AccountStore::ReadAt(int32_t offset) const {
  std::lock_guard lock(records::RecordFileLock());
  int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string line;
  int64_t lineEnd = 0;
  bool found = records::ReadLineAt(fd, offset, &line, &lineEnd);
  ::close(fd);
  if (!found || records::StartsWith(line, kDeletedMark)) return std::nullopt;
  MailAccount account = ParseAccountLine(line);
  account.offset = offset;
  return account;
}

int AccountStore::LoadForEngine(std::vector<EngineAccountLine>* accounts) const {
  accounts->clear();
  std::string bytes;
  {
    std::lock_guard lock(records::RecordFileLock());
    if (!records::ReadWholeFile(FilePath(), &bytes)) return -1;
  }
  records::ForEachLine(bytes, [&](int64_t, std::string_view line) {
    if (records::StartsWith(line, kDeletedMark)) return;
    std::string_view entry = records::WithoutTrailingCr(line);
    entry.remove_prefix(std::min<size_t>(2, entry.size()));
    accounts->push_back({line.empty() ? '\0' : line[0], std::string(entry)});
  });
  return 1;
}

void AccountStore::CompactDataFiles() const {
  std::lock_guard lock(records::RecordFileLock());
  const std::string friends = installPath_ + "/" + SenderListStore::kFriendFile;
  const std::string blocked = installPath_ + "/" + SenderListStore::kBlockedFile;
  records::CompactFile(friends, SenderListStore::kDeletedMark);
  records::CompactFile(blocked, SenderListStore::kDeletedMark);
  records::CompactFile(FilePath(), kDeletedMark, kFileMode);
}

}  // namespace store
