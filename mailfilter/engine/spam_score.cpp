#include "mailfilter/engine/spam_score.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {

// Wide enough for any product or sum of two int64 values, so the clamps below are exact.
__extension__ typedef __int128 Int128;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

int64_t Clamp(Int128 value) {
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<int64_t>(value);
}

int64_t ScoreFromCounts(const std::vector<int32_t>& weights, const std::vector<int64_t>& body,
                        const std::vector<int64_t>& subject) {
  int64_t score = 0;
  for (size_t i = 0; i < weights.size() && i < body.size(); ++i) {
    score = SaturatingAdd(score, BodyContribution(weights[i], body[i]));
  }
  for (size_t i = 0; i < weights.size() && i < subject.size(); ++i) {
    score = SaturatingAdd(score, SubjectContribution(weights[i], subject[i]));
  }
  return score;
}

}  // namespace

int64_t SaturatingAdd(int64_t a, int64_t b) { return Clamp(static_cast<Int128>(a) + b); }

int64_t BodyContribution(int32_t weight, int64_t count) {
  return Clamp(static_cast<Int128>(weight) * count);
}

int64_t SubjectContribution(int32_t weight, int64_t count) {
  if (weight == 0 || count <= 0) return 0;
  // 2w + 4w + ... + 2^count w = w (2^(count+1) - 2). Past 64 doublings the sum is beyond
  // the int64 range for every non-zero weight.
  if (count > 64) return weight > 0 ? kMax : kMin;
  Int128 factor = (static_cast<Int128>(1) << (count + 1)) - 2;
  return Clamp(factor * weight);
}

int64_t CountOccurrences(std::string_view text, std::string_view what) {
  if (what.empty()) return 0;
  int64_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

int64_t BaselineSpamScore(const store::SpamTable& table, std::string_view body,
                          std::string_view subject) {
  std::vector<int64_t> bodyCounts, subjectCounts;
  for (const std::string& expression : table.expressions) {
    bodyCounts.push_back(CountOccurrences(body, expression));
    subjectCounts.push_back(CountOccurrences(subject, expression));
  }
  return ScoreFromCounts(table.weights, bodyCounts, subjectCounts);
}

int64_t SpamMatcher::Score(const std::vector<int32_t>& weights, std::string_view body,
                           std::string_view subject) const {
  return ScoreFromCounts(weights, Count(body), Count(subject));
}

int64_t SpamMatcher::ScoreTexts(const std::vector<int32_t>& weights,
                                const std::vector<std::string>& bodies,
                                std::string_view subject) const {
  std::vector<int64_t> body(expressions_.size(), 0);
  for (const std::string& text : bodies) {
    const std::vector<int64_t> counts = Count(text);
    for (size_t i = 0; i < body.size(); ++i) body[i] = SaturatingAdd(body[i], counts[i]);
  }
  return ScoreFromCounts(weights, body, Count(subject));
}

std::shared_ptr<const SpamMatcher> SpamMatcherCache::For(
    const std::vector<std::string>& expressions) {
  std::lock_guard lock(mutex_);
  if (!matcher_ || matcher_->Expressions() != expressions) {
    matcher_ = std::make_shared<const SpamMatcher>(expressions);
  }
  return matcher_;
}

int64_t StrongerSpamScore(int64_t a, int64_t b, int64_t total) {
  return total < 0 ? std::min(a, b) : std::max(a, b);
}

bool ReachesSpamDegree(int64_t score, int64_t total, int threshold) {
  if (total == 0) return false;
  // score * 100 / total >= threshold without dividing: multiply through by total, which
  // turns the comparison round when total is negative.
  Int128 scaled = static_cast<Int128>(score) * 100;
  Int128 bound = static_cast<Int128>(threshold) * total;
  return total > 0 ? scaled >= bound : scaled <= bound;
}

}  // namespace engine
