#include "mailfilter/engine/spam_score.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

store::SpamTable Table(std::vector<std::string> expressions, std::vector<int32_t> weights) {
  store::SpamTable table;
  table.expressions = std::move(expressions);
  table.weights = std::move(weights);
  for (int32_t w : table.weights) table.total += w;
  return table;
}

int64_t FastScore(const store::SpamTable& table, const std::string& body,
                  const std::string& subject) {
  return SpamMatcher(table.expressions).Score(table.weights, body, subject);
}

// Both implementations must agree on every example; each is checked against the value.
void ExpectScore(const store::SpamTable& table, const std::string& body, const std::string& subject,
                 int64_t expected) {
  EXPECT_EQ(BaselineSpamScore(table, body, subject), expected);
  EXPECT_EQ(FastScore(table, body, subject), expected);
}

TEST(SpamScoreTest, BodyOccurrencesAddAndSubjectOccurrencesDouble) {
  store::SpamTable table = Table({"A", "B"}, {10, 10});
  // 10 for A in the body, then 20 and 40 for the two B in the subject.
  ExpectScore(table, "xAx", "B and B", 70);
  EXPECT_TRUE(ReachesSpamDegree(70, table.total, 100));  // degree 350
  ExpectScore(table, "", "", 0);
  ExpectScore(table, "ABAB", "", 40);
  ExpectScore(table, "", "AAA", 10 * (2 + 4 + 8));
}

TEST(SpamScoreTest, OccurrencesOfOneWordDoNotOverlap) {
  struct Case {
    const char* text;
    const char* word;
    int64_t count;
  } cases[] = {
      {"aaaa", "aa", 2},   {"aaaaa", "aa", 2},  {"aaaaa", "aaa", 1}, {"abababa", "aba", 2},
      {"free", "free", 1}, {"Free", "free", 0}, {"", "a", 0},        {"abc", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.word);
    EXPECT_EQ(CountOccurrences(c.text, c.word), c.count);
    EXPECT_EQ(SpamMatcher({c.word}).Count(c.text).at(0), c.count);
  }
}

TEST(SpamScoreTest, WordsAreCountedIndependentlyOfEachOther) {
  // "ab" and "b" overlap each other: each counts all of its own matches.
  SpamMatcher matcher({"ab", "b", "abab", "ab", ""});
  EXPECT_EQ(matcher.Count("ababab"), (std::vector<int64_t>{3, 3, 1, 3, 0}));
}

TEST(SpamScoreTest, ScoreSaturatesInsteadOfOverflowing) {
  // Seventy doublings are far beyond 2^63.
  std::string subject(70, 'x');
  ExpectScore(Table({"x"}, {1}), "", subject, kMax);
  ExpectScore(Table({"x"}, {-1}), "", subject, kMin);
  // Sixty-two occurrences of weight 1 still fit exactly: 2^63 - 2.
  ExpectScore(Table({"x"}, {1}), "", std::string(62, 'x'), kMax - 1);
  ExpectScore(Table({"x"}, {1}), "", std::string(63, 'x'), kMax);
  // Two words that each saturate stay at the limit.
  ExpectScore(Table({"x", "x"}, {INT32_MAX, INT32_MAX}), std::string(10, 'x'), subject, kMax);
  // A saturated word followed by a negative one: clamped first, then reduced.
  ExpectScore(Table({"x", "y"}, {1, -5}), "", subject + "y", kMax - 10);
}

TEST(SpamScoreTest, DegreeIsComparedExactly) {
  struct Case {
    int64_t score;
    int64_t total;
    int threshold;
    bool reaches;
  } cases[] = {
      {30, 50, 60, true},   // exactly 60.0
      {29, 50, 60, false},  // 58
      {1, 5, 20, true},     // one fifth at Very High
      {1, 6, 20, false},    // 16.67
      {1, 3, 33, true},     // 33.3 is not rounded down to below 33... it is above
      {1, 3, 34, false},     {100, 0, 20, false},   // no spam words: degree 0
      {0, 0, 20, false},     {-30, -50, 60, true},  // 60 from two negatives
      {-29, -50, 60, false}, {30, -50, 20, false},  // negative degree
      {kMax, 1, 100, true},                         // score * 100 beyond int64
      {kMin, 1, 100, false}, {kMax, kMax, 100, true}, {kMax - 1, kMax, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + " / " + std::to_string(c.total) + " vs " +
                 std::to_string(c.threshold));
    EXPECT_EQ(ReachesSpamDegree(c.score, c.total, c.threshold), c.reaches);
  }
}

std::string RandomText(std::mt19937& random, const std::string& alphabet, size_t maxLength) {
  std::uniform_int_distribution<size_t> length(0, maxLength);
  std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
  std::string text(length(random), ' ');
  for (char& c : text) c = alphabet[letter(random)];
  return text;
}

// A word list that forces the hard cases: words that are prefixes and suffixes of each
// other, repeats, duplicates and empty expressions.
std::vector<std::string> RandomWords(std::mt19937& random, const std::string& alphabet) {
  std::uniform_int_distribution<int> count(1, 12);
  std::vector<std::string> words;
  for (int n = count(random); n > 0; --n) {
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(random)) {
      case 0:
        words.push_back("");
        break;
      case 1:
        if (!words.empty()) words.push_back(words[random() % words.size()]);
        break;
      case 2:
        if (!words.empty() && !words.back().empty()) {
          words.push_back(words.back().substr(random() % words.back().size()));
        }
        break;
      case 3:
        if (!words.empty()) words.push_back(words.back() + words.back());
        break;
      default:
        words.push_back(RandomText(random, alphabet, 5));
    }
  }
  return words;
}

std::vector<int32_t> RandomWeights(std::mt19937& random, size_t count) {
  std::uniform_int_distribution<int32_t> small(-20, 100);
  std::vector<int32_t> weights;
  for (size_t i = 0; i < count; ++i) {
    // Now and then an extreme weight, to drive the sums into saturation.
    int pick = random() % 16;
    weights.push_back(pick == 0 ? INT32_MAX : pick == 1 ? INT32_MIN : small(random));
  }
  return weights;
}

TEST(SpamScoreTest, MatcherAgreesWithTheBaselineOnRandomInputs) {
  std::mt19937 random(20040304);
  const std::string alphabets[] = {"ab", "abc", "aab", "xy "};
  for (int round = 0; round < 3000; ++round) {
    const std::string& alphabet = alphabets[round % 4];
    std::vector<std::string> words = RandomWords(random, alphabet);
    store::SpamTable table = Table(words, RandomWeights(random, words.size()));
    std::string body = RandomText(random, alphabet, 200);
    std::string subject = RandomText(random, alphabet, 80);

    SpamMatcher matcher(words);
    std::vector<int64_t> counts = matcher.Count(body);
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(counts[i], CountOccurrences(body, words[i]))
          << "round " << round << " word '" << words[i] << "' body '" << body << "'";
    }
    ASSERT_EQ(matcher.Score(table.weights, body, subject), BaselineSpamScore(table, body, subject))
        << "round " << round;

    // The decoded reading's texts: the body pass over each text, the counts added up, and
    // no match across the cut between two texts.
    const size_t cut = body.empty() ? 0 : random() % (body.size() + 1);
    const std::string first = body.substr(0, cut), second = body.substr(cut);
    int64_t expected = 0;
    for (size_t i = 0; i < words.size(); ++i)
      expected = SaturatingAdd(
          expected, BodyContribution(table.weights[i], CountOccurrences(first, words[i]) +
                                                           CountOccurrences(second, words[i])));
    for (size_t i = 0; i < words.size(); ++i)
      expected = SaturatingAdd(
          expected, SubjectContribution(table.weights[i], CountOccurrences(subject, words[i])));
    ASSERT_EQ(matcher.ScoreTexts(table.weights, {first, second}, subject), expected)
        << "round " << round;
    ASSERT_EQ(matcher.ScoreTexts(table.weights, {body}, subject),
              BaselineSpamScore(table, body, subject))
        << "round " << round;
  }
}

TEST(SpamScoreTest, MatcherAgreesWithTheBaselineOnMailText) {
  std::vector<std::string> words = {"free",      "FREE",  "click here", "viagra", "$$$",
                                    "100% free", "free!", "re",         "e",      "here",
                                    "click",     "",      "unsubscribe"};
  store::SpamTable table = Table(words, {10, 20, 30, 40, 5, 50, 15, 1, 1, 2, 3, 9, 4});
  const std::string bodies[] = {
      "Message-ID: <x@y>\r\nSubject: FREE offer\r\n\r\nclick here for 100% free viagra!!! "
      "$$$$$$\r\n",
      "Dear friend, here is the free free free report. Click here, or click here to unsubscribe.",
      "=_NextPart\r\nContent-Type: text/plain\r\n\r\nnothing to see\r\n--",
      std::string(5000, 'e') + "free!" + std::string(3000, '$'),
  };
  const std::string subjects[] = {"FREE FREE FREE", "re: re: re: here", "", "free!free!"};
  for (const std::string& body : bodies) {
    for (const std::string& subject : subjects) {
      EXPECT_EQ(FastScore(table, body, subject), BaselineSpamScore(table, body, subject));
    }
  }
}

TEST(SpamScoreTest, MatcherHandlesEveryByteValue) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::vector<std::string> words = {all.substr(250), std::string(1, '\0'), "\xff\xff", all};
  std::string text = all + all + std::string("\xff\xff\xff\xff") + std::string(3, '\0');
  std::vector<int64_t> counts = SpamMatcher(words).Count(text);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(counts[i], CountOccurrences(text, words[i]));
}

TEST(SpamScoreTest, AnOversizedWordListStillCountsCorrectly) {
  // Every byte value in one long word: too many table cells for the automaton, so the
  // matcher falls back to one search per word.
  std::string huge;
  while (huge.size() < 200000) huge.push_back(static_cast<char>(huge.size() * 7 % 256));
  std::vector<std::string> words = {huge, "a", huge.substr(0, 10)};
  std::string text = huge.substr(0, 50) + "aa" + huge;
  std::vector<int64_t> counts = SpamMatcher(words).Count(text);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(counts[i], CountOccurrences(text, words[i]));
}

TEST(SpamScoreTest, CacheRebuildsOnlyWhenTheWordsChange) {
  SpamMatcherCache cache;
  auto first = cache.For({"free", "offer"});
  EXPECT_EQ(cache.For({"free", "offer"}), first);
  auto second = cache.For({"free", "offers"});
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Count("offers")[1], 1);
  // A matcher handed out earlier stays usable.
  EXPECT_EQ(first->Count("offers")[1], 1);
}

}  // namespace
}  // namespace engine
