// The Aho-Corasick automaton behind SpamMatcher.
//
// The automaton is a full transition table over a compressed alphabet: every byte that
// occurs in no expression shares one class, so a table row has as many cells as the
// expressions have distinct bytes, plus one. Duplicate expressions share one trie word and
// their counts are copied out at the end.
#include <algorithm>
#include <deque>
#include <unordered_map>

#include "mailfilter/engine/spam_score.h"

namespace engine {
namespace {

// Above this many table cells (int32 each) the per-word search is used instead: an
// unusual word list (very long words over the whole byte range) must not cost gigabytes.
constexpr size_t kMaxCells = size_t{1} << 23;

}  // namespace

struct SpamMatcher::Automaton {
  uint16_t classOf[256] = {};
  size_t classes = 1;
  std::vector<int32_t> next;      // states x classes
  std::vector<int32_t> word;      // unique word ending at the state, or -1
  std::vector<int32_t> output;    // nearest suffix state (itself excluded) with a word, or 0
  std::vector<int32_t> depth;     // length of the state's string
  std::vector<int32_t> uniqueOf;  // expression index -> unique word, or -1 for empty ones
  size_t uniqueCount = 0;

  bool Build(const std::vector<std::string>& expressions);
  int32_t AddState(int32_t stateDepth);
  void LinkFailures();
  std::vector<int64_t> CountUnique(std::string_view text) const;
};

int32_t SpamMatcher::Automaton::AddState(int32_t stateDepth) {
  next.resize(next.size() + classes, -1);
  word.push_back(-1);
  output.push_back(0);
  depth.push_back(stateDepth);
  return static_cast<int32_t>(word.size() - 1);
}

bool SpamMatcher::Automaton::Build(const std::vector<std::string>& expressions) {
  size_t letters = 0;
  for (const std::string& e : expressions) {
    letters += e.size();
    for (unsigned char c : e) {
      if (classOf[c] == 0) classOf[c] = static_cast<uint16_t>(classes++);
    }
  }
  if ((letters + 1) * classes > kMaxCells) return false;

  AddState(0);
  std::unordered_map<std::string_view, int32_t> unique;
  for (const std::string& e : expressions) {
    if (e.empty()) {
      uniqueOf.push_back(-1);
      continue;
    }
    auto [it, added] = unique.emplace(e, static_cast<int32_t>(unique.size()));
    uniqueOf.push_back(it->second);
    if (!added) continue;
    int32_t state = 0;
    for (unsigned char c : e) {
      size_t cell = state * classes + classOf[c];
      if (next[cell] < 0) {
        int32_t child = AddState(depth[state] + 1);
        next[cell] = child;
      }
      state = next[cell];
    }
    word[state] = it->second;
  }
  uniqueCount = unique.size();
  LinkFailures();
  return true;
}

// Breadth first: fills the missing transitions from the failure state's row and sets each
// state's output link to the longest proper suffix that ends a word.
void SpamMatcher::Automaton::LinkFailures() {
  std::vector<int32_t> fail(word.size(), 0);
  std::deque<int32_t> queue;
  for (size_t c = 0; c < classes; ++c) {
    int32_t& child = next[c];
    if (child < 0) {
      child = 0;
    } else {
      queue.push_back(child);
    }
  }
  while (!queue.empty()) {
    int32_t state = queue.front();
    queue.pop_front();
    int32_t f = fail[state];
    output[state] = word[f] >= 0 ? f : output[f];
    for (size_t c = 0; c < classes; ++c) {
      int32_t& child = next[state * classes + c];
      int32_t viaFail = next[f * classes + c];
      if (child < 0) {
        child = viaFail;
      } else {
        fail[child] = viaFail;
        queue.push_back(child);
      }
    }
  }
}

// Each word keeps the end of its last counted match; a later match of the same word counts
// only when it starts at or after that end, which is what restarting find() just after the
// previous match gives.
std::vector<int64_t> SpamMatcher::Automaton::CountUnique(std::string_view text) const {
  std::vector<int64_t> counts(uniqueCount, 0);
  std::vector<size_t> freeFrom(uniqueCount, 0);
  int32_t state = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    state = next[state * classes + classOf[static_cast<unsigned char>(text[i])]];
    for (int32_t s = word[state] >= 0 ? state : output[state]; s > 0; s = output[s]) {
      size_t start = i + 1 - depth[s];
      int32_t w = word[s];
      if (start >= freeFrom[w]) {
        ++counts[w];
        freeFrom[w] = i + 1;
      }
    }
  }
  return counts;
}

SpamMatcher::SpamMatcher(const std::vector<std::string>& expressions)
    : expressions_(expressions), automaton_(std::make_unique<Automaton>()) {
  if (!automaton_->Build(expressions_)) automaton_.reset();
}

SpamMatcher::~SpamMatcher() = default;

std::vector<int64_t> SpamMatcher::Count(std::string_view text) const {
  std::vector<int64_t> counts(expressions_.size(), 0);
  if (!automaton_) {
    for (size_t i = 0; i < expressions_.size(); ++i) {
      counts[i] = CountOccurrences(text, expressions_[i]);
    }
    return counts;
  }
  std::vector<int64_t> unique = automaton_->CountUnique(text);
  for (size_t i = 0; i < expressions_.size(); ++i) {
    int32_t u = automaton_->uniqueOf[i];
    if (u >= 0) counts[i] = unique[u];
  }
  return counts;
}

}  // namespace engine
