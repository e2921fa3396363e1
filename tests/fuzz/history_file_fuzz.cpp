// "history.jov" is read once at start-up whatever state it is in: cut short by a crash,
// edited by hand, or not a history at all. Decoding must not crash, the mapped load must
// agree with decoding the bytes, and records whose fields the format can hold must come
// back unchanged from a save.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailfilter/store/history.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

namespace format = store::history_format;

bool Storable(const std::string& field) {
  return field.find_first_of("|\n") == std::string::npos &&
         field.find("JOVENDMSG") == std::string::npos && field.find("-*-*-") == std::string::npos;
}

bool RoundTrips(const store::HistoryRecord& record) {
  // The body is cut after a trailing space: Decode cannot tell it from the one before
  // the end mark.
  return Storable(record.date) && Storable(record.from) && Storable(record.subject) &&
         Storable(record.reason) && Storable(record.body) && !record.date.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<store::HistoryRecord> records = format::Decode(bytes);

  // Start-up closes a record cut short, which changes no record; the window's index then
  // finds every record, each read back as the whole file's reading gives it.
  store::History history;
  const std::string path = fuzzing::WriteScratch("history.jov", bytes);
  store::HistoryStore::Load(path, history);
  if (store::HistoryStore::ReadAll(path, history) != records) abort();
  store::HistoryIndex index;
  index.Refresh(path);
  if (index.Size() != records.size()) abort();
  for (size_t i = 0; i < records.size(); ++i)
    if (index.Read(i) != records[i]) abort();

  for (const store::HistoryRecord& record : records) {
    if (!RoundTrips(record)) continue;
    std::vector<store::HistoryRecord> again = format::Decode(format::Encode({record}));
    if (again.size() != 1 || again[0] != record) abort();
  }
  return 0;
}
