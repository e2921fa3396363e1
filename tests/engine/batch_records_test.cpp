#include "mailfilter/engine/batch_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// A record's reason replaced by a longer or a shorter one, or by none, leaves the other
// fields and the summary as they were, and the records before and after it too.
TEST(BatchRecordsTest, ReasonChangesLeaveTheOtherFields) {
  BatchRecords records;
  const TextSummary summary{"example.org", "a.pdf", {"pdf"}, 12};
  records.Add("Wed, 03 Mar 2004", "bob@example.org", "before", "1", 10);
  records.Add("Thu, 04 Mar 2004", "ann@example.org", "hello", "", 2048, &summary);
  records.Add("Fri, 05 Mar 2004", "cy@example.org", "after", "2", 30);
  for (const std::string reason : {"23009", "1001 and more words", "", "7"}) {
    records.SetReason(1, reason);
    EXPECT_EQ(records.Whole(1),
              (store::HistoryRecord{"Thu, 04 Mar 2004", "ann@example.org", "hello", reason, {}}));
    EXPECT_EQ(records.MessageSize(1), 2048);
    EXPECT_EQ(records.Summary(1), summary);
  }
  EXPECT_EQ(records.Whole(0),
            (store::HistoryRecord{"Wed, 03 Mar 2004", "bob@example.org", "before", "1", {}}));
  EXPECT_EQ(records.Whole(2),
            (store::HistoryRecord{"Fri, 05 Mar 2004", "cy@example.org", "after", "2", {}}));
  records.Add("", "", "", "", 0);
  EXPECT_EQ(records.Whole(3), store::HistoryRecord{});
}

// The summary kept for what is remembered reads back as it was given, whatever bytes its
// pieces hold: no extensions is not one empty extension, an empty summary is not none,
// and a NUL or a length's worth of high bytes in one cuts nothing.
TEST(BatchRecordsTest, SummariesReadBackAsGiven) {
  const std::vector<TextSummary> cases = {
      {"", "", {}, std::nullopt},
      {"example.org", "", {""}, 0},
      {"", "a.pdf b.zip", {"pdf", "zip", ""}, -3},
      {std::string("nul\0x", 5), std::string(300, '\xff'), {std::string("\0\1", 2), "exe"}, 99},
      {"big.example", "", {}, INT64_MIN},
  };
  BatchRecords records;
  for (const TextSummary& summary : cases) {
    records.Add("d", "f", "s", "r", -1, &summary);
    records.Add("d", "f", "s", "r", INT64_MAX);
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(records.Summary(2 * k), cases[k]) << k;
    EXPECT_EQ(records.MessageSize(2 * k), -1);
    EXPECT_EQ(records.Summary(2 * k + 1), std::nullopt) << k;
    EXPECT_EQ(records.MessageSize(2 * k + 1), INT64_MAX);
  }
}

// Enough records to fill many blocks, with fields longer than a block among them: each
// reads back as it went in, wherever it had to go.
TEST(BatchRecordsTest, ManyRecordsAndLongFieldsReadBack) {
  auto subjectOf = [](size_t i) {
    if (i % 997 == 3) return std::string(200 * 1024 + i, 'x');  // longer than a block
    return "subject " + std::to_string(i) + std::string(i % 300, char('a' + i % 26));
  };
  constexpr size_t kCount = 5000;
  BatchRecords records;
  records.Reserve(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    const TextSummary summary{"d" + std::to_string(i), "", {}, static_cast<int64_t>(i)};
    records.Add("date " + std::to_string(i), "from" + std::to_string(i) + "@example.org",
                subjectOf(i), i % 2 ? "1" : "", static_cast<int64_t>(i) * 1000,
                i % 3 ? &summary : nullptr);
  }
  for (size_t i = 0; i < kCount; i += 7) records.SetReason(i, "23009");
  ASSERT_EQ(records.Size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records.Date(i), "date " + std::to_string(i));
    EXPECT_EQ(records.From(i), "from" + std::to_string(i) + "@example.org");
    EXPECT_EQ(records.Subject(i), subjectOf(i));
    EXPECT_EQ(records.Reason(i), i % 7 == 0 ? "23009" : i % 2 ? "1" : "");
    EXPECT_EQ(records.MessageSize(i), static_cast<int64_t>(i) * 1000);
    if (i % 3) {
      ASSERT_TRUE(records.Summary(i));
      EXPECT_EQ(records.Summary(i)->domain, "d" + std::to_string(i));
      EXPECT_EQ(records.Summary(i)->spamScore, static_cast<int64_t>(i));
    } else {
      EXPECT_FALSE(records.Summary(i));
    }
  }
}

}  // namespace
}  // namespace engine
