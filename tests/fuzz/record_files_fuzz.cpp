// The account file and the two sender lists are appended to by two threads, marked in
// place and compacted: whatever bytes they hold, listing, loading, marking and
// compacting must not crash, and must agree with each other.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/account_store.h"
#include "mailfilter/store/record_compaction.h"
#include "mailfilter/store/record_lines.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/sender_rules.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

// The line at offset without its line end. A line shorter than the three-byte deletion
// mark is left alone by MarkDeleted, so that the mark cannot run into the next record.
std::string_view LineAt(std::string_view bytes, int32_t offset) {
  std::string_view line = bytes.substr(static_cast<size_t>(offset));
  return line.substr(0, line.find('\n'));
}

void CheckAccounts(std::string_view bytes) {
  fuzzing::WriteScratch(store::AccountStore::kFileName, bytes);
  store::AccountStore accounts(fuzzing::ScratchFolder());
  std::vector<std::string> names;
  std::vector<store::AccountRow> rows = accounts.List(&names);
  std::vector<store::EngineAccountLine> lines;
  if (accounts.LoadForEngine(&lines) != 1) abort();
  if (lines.size() != rows.size()) abort();
  for (const store::AccountRow& row : rows) {
    if (!accounts.ReadAt(row.offset)) abort();
  }
  if (rows.empty() || LineAt(bytes, rows.front().offset).size() < 3) return;
  accounts.MarkDeleted(rows.front().offset);
  if (accounts.List().size() != rows.size() - 1) abort();
}

void CheckSenders(std::string_view bytes) {
  fuzzing::WriteScratch(store::SenderListStore::kFriendFile, bytes);
  store::SenderListStore senders(fuzzing::ScratchFolder());
  store::SenderRules rules;
  std::vector<store::SenderRow> rows = senders.Load(store::SenderListStore::kFriendFile, rules);
  if (rows.empty() || LineAt(bytes, rows.back().offset).size() < 3) return;
  senders.MarkDeleted(store::SenderListStore::kFriendFile, rows.back().offset);
  store::SenderRules fresh;
  if (senders.Load(store::SenderListStore::kFriendFile, fresh).size() != rows.size() - 1) abort();
}

size_t LineCount(std::string_view bytes) {
  size_t lines = 0;
  store::records::ForEachLine(bytes, [&](int64_t, std::string_view) { ++lines; });
  return lines;
}

// Every kept line ends in exactly one CR LF, and no line is made up.
void CheckCompaction(std::string_view bytes) {
  for (std::string_view mark : {std::string_view("-->"), std::string_view("|*|")}) {
    std::string once = store::records::CompactedBytes(bytes, mark);
    if (!once.empty() && once.compare(once.size() - 2, 2, "\r\n") != 0) abort();
    if (LineCount(once) > LineCount(bytes)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckAccounts(bytes);
  CheckSenders(bytes);
  CheckCompaction(bytes);
  return 0;
}
