#include "mailfilter/store/history_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "mailfilter/store/history_file_format.h"

namespace store::history_scan {
namespace {

constexpr size_t kChunk = 1 << 20;
constexpr std::string_view kMark = history_format::kEndMark;

// The bytes of fd from offset on, appended to *buffer: up to kChunk, never past size.
size_t ReadMore(int fd, uint64_t offset, uint64_t size, std::string* buffer) {
  if (offset >= size) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - offset));
  const size_t had = buffer->size();
  buffer->resize(had + want);
  ssize_t got;
  do {
    got = ::pread(fd, buffer->data() + had, want, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  buffer->resize(had + static_cast<size_t>(std::max<ssize_t>(got, 0)));
  return static_cast<size_t>(std::max<ssize_t>(got, 0));
}

}  // namespace

uint64_t Scan(int fd, uint64_t from, uint64_t size,
              const std::function<bool(const RecordPlace&)>& visit) {
  std::string buffer;
  uint64_t bufferOffset = from;  // the file offset of buffer[0]
  uint64_t recordStart = from;
  std::string savedHead;  // the head of a record longer than what the buffer keeps
  bool headSaved = false;
  size_t searchFrom = 0;  // in buffer: where the next end mark may begin
  for (;;) {
    for (;;) {
      const void* hit = ::memmem(buffer.data() + searchFrom, buffer.size() - searchFrom,
                                 kMark.data(), kMark.size());
      if (hit == nullptr) {
        // A mark may begin in the last bytes and end in the next chunk.
        searchFrom =
            std::max(searchFrom, buffer.size() - std::min(buffer.size(), kMark.size() - 1));
        break;
      }
      const size_t mark = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data());
      const size_t afterMark = mark + kMark.size();
      const void* lf = std::memchr(buffer.data() + afterMark, '\n', buffer.size() - afterMark);
      if (lf == nullptr) {
        searchFrom = mark;  // complete once its line end is read
        break;
      }
      RecordPlace place;
      place.offset = recordStart;
      place.textLength = bufferOffset + mark - recordStart;
      // The one byte before the mark is always kept in the buffer (see below).
      if (place.textLength > 0 && buffer[mark - 1] == ' ') --place.textLength;
      place.end =
          bufferOffset + static_cast<size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
      const size_t headLength =
          static_cast<size_t>(std::min<uint64_t>(place.textLength, kHeadBytes));
      place.head = headSaved
                       ? std::string_view(savedHead).substr(0, headLength)
                       : std::string_view(buffer).substr(recordStart - bufferOffset, headLength);
      if (!visit(place)) return place.end;
      recordStart = place.end;
      headSaved = false;
      searchFrom = static_cast<size_t>(place.end - bufferOffset);
    }
    // Let go of what was searched, but keep the byte before the search point (a space
    // before an end mark there belongs to no text) and, for a long record, its head.
    size_t keepFrom = searchFrom > 0 ? searchFrom - 1 : 0;
    const size_t recordAt = static_cast<size_t>(recordStart - bufferOffset);
    if (!headSaved && recordAt < keepFrom) {
      if (keepFrom - recordAt <= kHeadBytes) {
        keepFrom = recordAt;  // not yet a head's length of it: keep the record whole
      } else {
        savedHead = buffer.substr(recordAt, kHeadBytes);
        headSaved = true;
      }
    }
    buffer.erase(0, keepFrom);
    bufferOffset += keepFrom;
    searchFrom -= keepFrom;
    if (ReadMore(fd, bufferOffset + buffer.size(), size, &buffer) == 0) return recordStart;
  }
}

}  // namespace store::history_scan
