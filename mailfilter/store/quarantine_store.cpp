#include "mailfilter/store/quarantine_store.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "mailfilter/store/quarantine_batch.h"
#include "mailfilter/store/quarantine_files.h"

namespace store {

namespace files = quarantine_files;

QuarantineStore::QuarantineStore(std::string installPath, Clock clock)
    : installPath_(std::move(installPath)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

std::unique_ptr<files::OpenFolder> QuarantineStore::OpenFolder() const {
  // Without an install folder the path would name a folder at the file system's root.
  if (installPath_.empty()) return nullptr;
  // An index in a folder others can change may hold anything they like.
  return files::OpenFolder::OpenExisting(FolderPath(), nullptr);
}

std::optional<std::vector<QuarantineEntry>> QuarantineStore::LoadIndex(
    const files::OpenFolder& folder) const {
  std::string bytes;
  if (!files::ReadWholeFile(folder, kIndexName, &bytes, nullptr)) {
    if (errno == ENOENT) return std::vector<QuarantineEntry>{};
    return std::nullopt;
  }
  return ParseIndex(bytes);
}

std::vector<QuarantineEntry> ParseIndex(std::string_view bytes) {
  std::vector<QuarantineEntry> entries;
  for (size_t from = 0; from < bytes.size();) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    if (auto entry = ParseIndexLine(bytes.substr(from, end - from)))
      entries.push_back(std::move(*entry));
    from = end + 1;
  }
  return entries;
}

std::optional<QuarantineEntry> QuarantineStore::Save(const QuarantineSource& source,
                                                     const HistoryRecord& record,
                                                     std::string_view message, std::string* why,
                                                     std::set<uint64_t>* passIds) {
  QuarantineBatch batch(*this, source, passIds ? *passIds : std::set<uint64_t>{});
  if (!batch.Add(record, message, why)) return std::nullopt;
  QuarantineBatch::Outcome outcome = std::move(batch.Commit().front());
  if (!outcome.entry && why) *why = outcome.why;
  if (outcome.entry && passIds) passIds->insert(outcome.entry->id);
  return std::move(outcome.entry);
}

std::vector<QuarantineEntry> QuarantineStore::List() const {
  std::unique_ptr<files::OpenFolder> folder = OpenFolder();
  if (!folder) return {};
  std::vector<QuarantineEntry> entries =
      LoadIndex(*folder).value_or(std::vector<QuarantineEntry>{});
  std::erase_if(entries, [&folder](const QuarantineEntry& entry) {
    return !folder->PlainFileAt(entry.file);
  });
  return entries;
}

std::optional<QuarantineEntry> QuarantineStore::Find(uint64_t id) const {
  for (QuarantineEntry& entry : List())
    if (entry.id == id) return std::move(entry);
  return std::nullopt;
}

bool QuarantineStore::ReadCopy(const QuarantineEntry& entry, std::string* message,
                               std::string* why) const {
  std::unique_ptr<files::OpenFolder> folder = files::OpenFolder::OpenExisting(FolderPath(), why);
  return folder && files::ReadWholeFile(*folder, entry.file, message, why);
}

bool QuarantineStore::Export(const QuarantineEntry& entry, const std::string& path,
                             std::string* why) const {
  std::string message;
  return ReadCopy(entry, &message, why) && files::ReplaceFile(path, message, why);
}

std::vector<std::optional<size_t>> MatchCopies(const std::vector<HistoryRecord>& history,
                                               const std::vector<QuarantineEntry>& entries) {
  std::map<std::string, std::vector<size_t>> byKey;
  for (size_t i = 0; i < entries.size(); ++i) byKey[RecordKey(entries[i].record)].push_back(i);
  std::vector<std::optional<size_t>> match(history.size());
  // From the newest back: after "Clear History" the new records find the new copies.
  for (size_t i = history.size(); i-- > 0;) {
    if (history[i].reason.empty()) continue;  // kept at the server: nothing was copied
    auto found = byKey.find(RecordKey(history[i]));
    if (found == byKey.end() || found->second.empty()) continue;
    match[i] = found->second.back();
    found->second.pop_back();
  }
  return match;
}

}  // namespace store
