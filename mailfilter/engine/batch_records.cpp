#include "mailfilter/engine/batch_records.h"

#include <algorithm>

namespace engine {
namespace {

// Lengths and numbers as 7 bits an octet, low first (most fields' lengths take one octet);
// a signed number zig-zagged first, so that a small negative one stays short.
void PutNumber(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

void PutSigned(int64_t value, std::string* out) {
  PutNumber((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63), out);
}

void PutBytes(std::string_view bytes, std::string* out) {
  PutNumber(bytes.size(), out);
  out->append(bytes);
}

// Reads what the Put functions wrote, from the front of its view. The bytes are the batch's
// own, so they are taken as written.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  uint64_t Number() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const auto octet = static_cast<unsigned char>(bytes_[at_++]);
      value |= uint64_t{octet & 0x7fu} << shift;
      if (octet < 0x80) return value;
    }
  }
  int64_t Signed() {
    const uint64_t value = Number();
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
  }
  char Octet() { return bytes_[at_++]; }
  std::string_view Bytes() {
    const auto length = static_cast<size_t>(Number());
    const std::string_view bytes = bytes_.substr(at_, length);
    at_ += length;
    return bytes;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

void PutSummary(const TextSummary& summary, std::string* out) {
  PutBytes(summary.domain, out);
  PutBytes(summary.attachments, out);
  PutNumber(summary.partExtensions.size(), out);
  for (const std::string& extension : summary.partExtensions) PutBytes(extension, out);
  out->push_back(summary.spamScore ? '\1' : '\0');
  if (summary.spamScore) PutSigned(*summary.spamScore, out);
}

std::string Encode(std::string_view date, std::string_view from, std::string_view subject,
                   std::string_view reason, int64_t size, std::string_view summary) {
  std::string encoded;
  encoded.reserve(date.size() + from.size() + subject.size() + reason.size() + summary.size() + 16);
  PutBytes(date, &encoded);
  PutBytes(from, &encoded);
  PutBytes(subject, &encoded);
  PutBytes(reason, &encoded);
  PutSigned(size, &encoded);
  PutBytes(summary, &encoded);
  return encoded;
}

}  // namespace

void BatchRecords::Add(std::string_view date, std::string_view from, std::string_view subject,
                       std::string_view reason, int64_t size, const TextSummary* summary) {
  std::string encodedSummary;
  if (summary) PutSummary(*summary, &encodedSummary);
  where_.push_back(0);
  Append(Encode(date, from, subject, reason, size, encodedSummary));
}

void BatchRecords::SetReason(size_t i, std::string_view reason) {
  const Fields fields = Read(i);
  // Written anew after the others: the few the rule changes leave their old bytes behind.
  std::string encoded =
      Encode(fields.date, fields.from, fields.subject, reason, fields.size, fields.summary);
  const uint64_t at = Place(encoded.size());
  blocks_.back().append(encoded);
  where_[i] = at;
}

void BatchRecords::Append(std::string_view encoded) {
  where_.back() = Place(encoded.size());
  blocks_.back().append(encoded);
}

uint64_t BatchRecords::Place(size_t bytes) {
  if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
    blocks_.emplace_back().reserve(std::max(kBlockBytes, bytes));
  }
  return (uint64_t{blocks_.size() - 1} << 32) | blocks_.back().size();
}

BatchRecords::Fields BatchRecords::Read(size_t i) const {
  const uint64_t at = where_[i];
  const std::string_view block = blocks_[at >> 32];
  Reader reader(block.substr(at & 0xffffffffu));
  Fields fields;
  fields.date = reader.Bytes();
  fields.from = reader.Bytes();
  fields.subject = reader.Bytes();
  fields.reason = reader.Bytes();
  fields.size = reader.Signed();
  fields.summary = reader.Bytes();
  return fields;
}

std::optional<TextSummary> BatchRecords::Summary(size_t i) const {
  const std::string_view encoded = Read(i).summary;
  if (encoded.empty()) return std::nullopt;
  Reader reader(encoded);
  TextSummary summary;
  summary.domain = reader.Bytes();
  summary.attachments = reader.Bytes();
  summary.partExtensions.resize(static_cast<size_t>(reader.Number()));
  for (std::string& extension : summary.partExtensions) extension = reader.Bytes();
  if (reader.Octet() != 0) summary.spamScore = reader.Signed();
  return summary;
}

store::HistoryRecord BatchRecords::Whole(size_t i) const {
  const Fields fields = Read(i);
  return {std::string(fields.date),
          std::string(fields.from),
          std::string(fields.subject),
          std::string(fields.reason),
          {}};
}

}  // namespace engine
