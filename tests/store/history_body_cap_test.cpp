// The cap on a record's body: the first 64 KB of the searched text, never a part of a
// UTF-8 character or of an end mark; a record written whole by an earlier version reads
// back whole.
#include <gtest/gtest.h>

#include <string>

#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/history_store.h"
#include "tests/support/temp_dir.h"

namespace store::history_format {
namespace {

constexpr size_t kCap = kBodyCapBytes;

TEST(HistoryBodyCapTest, CutsOnACharacterBoundaryBeforeAnySplitEndMark) {
  const std::string euro = "\xE2\x82\xAC";      // three bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  const std::string mark(kEndMark);
  const struct {
    const char* label;
    std::string text;
    size_t kept;
  } cases[] = {
      {"short text kept whole", "hello", 5},
      {"exactly the cap", std::string(kCap, 'a'), kCap},
      {"ASCII cut at the cap", std::string(kCap + 10, 'a'), kCap},
      {"two-byte character across the cut", std::string(kCap - 1, 'a') + "\xC3\xA9" + "zz",
       kCap - 1},
      {"three-byte character ending at the cap", std::string(kCap - 3, 'a') + euro + "z", kCap},
      {"three-byte character across the cut", std::string(kCap - 2, 'a') + euro + "z", kCap - 2},
      {"four-byte character across the cut", std::string(kCap - 3, 'a') + clef, kCap - 3},
      {"four-byte character one byte in", std::string(kCap - 1, 'a') + clef, kCap - 1},
      {"not UTF-8: a long run of continuation bytes",
       std::string(kCap - 4, 'a') + std::string(20, '\x80'), kCap},
      {"end mark across the cut", std::string(kCap - 5, 'a') + mark + "z", kCap - 5},
      {"end mark just inside the cap", std::string(kCap - mark.size(), 'a') + mark + "z", kCap},
      {"end mark starting at the cap", std::string(kCap, 'a') + mark, kCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string_view kept = CapBody(c.text);
    EXPECT_EQ(kept.size(), c.kept);
    EXPECT_EQ(kept, std::string_view(c.text).substr(0, c.kept));
    EXPECT_GE(kept.size() + kBodyCutSlack, std::min(c.text.size(), kCap));
    // The record of the kept text reads back as one record with that body (a body that
    // holds a whole end mark splits, as the format always had it).
    if (kept.find(kEndMark) != std::string_view::npos) continue;
    const std::vector<HistoryRecord> back =
        Decode(Encode({{"D", "f", "s", "", std::string(kept)}}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].body, kept);
  }
}

TEST(HistoryBodyCapTest, OnlyALengthNearTheCapMayHaveBeenCut) {
  EXPECT_FALSE(MayBeCut(100));
  EXPECT_FALSE(MayBeCut(kCap - kBodyCutSlack - 1));
  EXPECT_TRUE(MayBeCut(kCap - kBodyCutSlack));
  EXPECT_TRUE(MayBeCut(kCap));
  EXPECT_FALSE(MayBeCut(kCap + 1));  // written whole by an earlier version
}

TEST(HistoryBodyCapTest, LongRecordOfAnEarlierVersionReadsBackWhole) {
  testsupport::TempDir dir;
  const std::string path = dir.File(HistoryStore::kFileName);
  std::string body;
  for (int i = 0; body.size() < 5 * kCap; ++i) body += "line " + std::to_string(i) + "\r";
  const std::string file = Encode({{"Thu, 04 Mar 2004", "a@b", "long", "23004", body}});
  testsupport::WriteFile(path, file);
  History history;
  HistoryStore::Load(path, history);
  EXPECT_EQ(testsupport::ReadFile(path), file);  // left as it is
  HistoryIndex index;
  index.Refresh(path);
  ASSERT_EQ(index.Size(), 1u);
  uint64_t bodyBytes = 0;
  EXPECT_EQ(index.Read(0, &bodyBytes).body, body);
  EXPECT_EQ(bodyBytes, body.size());
  EXPECT_FALSE(MayBeCut(bodyBytes));
}

}  // namespace
}  // namespace store::history_format
