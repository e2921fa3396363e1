// What a batch keeps of each message while it judges the mailbox: the record's date,
// sender, subject and reason, the message's size and, for a downloaded message it keeps,
// what is remembered of it beyond those (domain, attachments, the parts' extensions, the
// spam score). A large mailbox has many of them, and they are all held at once while the
// batch's texts come and go: so each message's fields are one run of bytes in large
// blocks, found by one number, instead of a handful of small allocations of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/history.h"

namespace engine {

// What is remembered of a kept message beyond its record and its repeat key.
struct TextSummary {
  std::string domain;
  std::string attachments;
  std::vector<std::string> partExtensions;
  std::optional<int64_t> spamScore;

  bool operator==(const TextSummary&) const = default;
};

class BatchRecords {
 public:
  // Room in the index for count messages at once, rather than by doubling.
  void Reserve(size_t count) { where_.reserve(count); }
  size_t Size() const { return where_.size(); }

  // The next message's record; summary where there is something to remember of it.
  void Add(std::string_view date, std::string_view from, std::string_view subject,
           std::string_view reason, int64_t size, const TextSummary* summary = nullptr);

  std::string_view Date(size_t i) const { return Read(i).date; }
  std::string_view From(size_t i) const { return Read(i).from; }
  std::string_view Subject(size_t i) const { return Read(i).subject; }
  std::string_view Reason(size_t i) const { return Read(i).reason; }
  int64_t MessageSize(size_t i) const { return Read(i).size; }
  // nullopt where none was given.
  std::optional<TextSummary> Summary(size_t i) const;
  // The history's record, without a body.
  store::HistoryRecord Whole(size_t i) const;

  // The repeated-mail rule's change. The other fields stay as they were.
  void SetReason(size_t i, std::string_view reason);

 private:
  struct Fields {
    std::string_view date, from, subject, reason;
    int64_t size = 0;
    std::string_view summary;  // the summary's encoding; empty where there is none
  };
  Fields Read(size_t i) const;
  // Where the encoding of bytes bytes goes: a block's end, a new block, or (longer than a
  // block) a block of its own.
  uint64_t Place(size_t bytes);
  void Append(std::string_view encoded);

  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::string> blocks_;
  // Each message's fields: its block (high 32 bits) and where in it they start.
  std::vector<uint64_t> where_;
};

}  // namespace engine
