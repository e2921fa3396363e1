// The weighted spam-word score of a message and the spam degree test.
//
// Score: a body pass and a subject pass over the words in list order. In the body every
// occurrence of a word's expression adds its weight; in the subject the amount added starts
// at the weight and doubles before each occurrence is added (2, 4, 8 ... times the weight).
// Occurrences are counted per word, left to right, each search starting just after the
// previous match of that word, case-sensitive; an empty expression never matches.
//
// The doubling reaches 2^63 after some sixty repeats in one subject, so all arithmetic is
// 64-bit and clamps at the int64 limits instead of overflowing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/app_state.h"

namespace engine {

// What a word with count occurrences adds in each pass (clamped to the int64 range).
int64_t BodyContribution(int32_t weight, int64_t count);
int64_t SubjectContribution(int32_t weight, int64_t count);
int64_t SaturatingAdd(int64_t a, int64_t b);

// Non-overlapping occurrences of what in text, one find() after another.
int64_t CountOccurrences(std::string_view text, std::string_view what);

// The straightforward score: one search loop per word and pass. Kept as the reference the
// fast matcher is checked and measured against.
int64_t BaselineSpamScore(const store::SpamTable& table, std::string_view body,
                          std::string_view subject);

// Aho-Corasick automaton over a fixed list of expressions: one walk over a text counts the
// occurrences of every word at once, with the same per-word non-overlapping rule as
// CountOccurrences. Immutable once built, so batches may share it.
class SpamMatcher {
 public:
  explicit SpamMatcher(const std::vector<std::string>& expressions);
  ~SpamMatcher();
  SpamMatcher(const SpamMatcher&) = delete;
  SpamMatcher& operator=(const SpamMatcher&) = delete;

  // Occurrences of each expression in text, indexed like the expression list.
  std::vector<int64_t> Count(std::string_view text) const;
  // The score with these weights (indexed like the expression list).
  int64_t Score(const std::vector<int32_t>& weights, std::string_view body,
                std::string_view subject) const;
  // The same with the body pass run over each of bodies: their occurrences add up, and
  // no word matches across the end of one body and the start of the next.
  int64_t ScoreTexts(const std::vector<int32_t>& weights, const std::vector<std::string>& bodies,
                     std::string_view subject) const;
  const std::vector<std::string>& Expressions() const { return expressions_; }

 private:
  struct Automaton;
  std::vector<std::string> expressions_;
  std::unique_ptr<Automaton> automaton_;
};

// Keeps the matcher of the latest spam word list, building it anew only when the list of
// expressions has changed.
class SpamMatcherCache {
 public:
  std::shared_ptr<const SpamMatcher> For(const std::vector<std::string>& expressions);

 private:
  std::mutex mutex_;
  std::shared_ptr<const SpamMatcher> matcher_;
};

// Of two scores of one message, the one with the larger spam degree: the larger score,
// or the smaller one when the total is negative (which turns the degree round).
int64_t StrongerSpamScore(int64_t a, int64_t b, int64_t total);

// The spam degree score * 100 / total reaches threshold, decided exactly (no rounding and
// no overflow); a total of 0 means degree 0.
bool ReachesSpamDegree(int64_t score, int64_t total, int threshold);

}  // namespace engine
