// The spam score of a large message against a large word list: the per-word search loop
// beside the word automaton, on the same inputs, in one run.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON
//   cmake --build build-bench --target spam_score_bench && build-bench/bin/spam_score_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mailfilter/engine/spam_score.h"

namespace {

// Word-like text from a fixed set of syllables, so words recur in the body the way real
// spam words do, and many words share prefixes and suffixes.
std::string Syllables(std::mt19937& random, int count) {
  static const char* kSyllables[] = {"fre", "e",   "vi", "ag", "ra",  "off", "er",  "win",
                                     "ner", "cli", "ck", "he", "re",  "lo",  "an",  "mo",
                                     "ney", "ca",  "sh", "pr", "ize", "st",  "ock", " "};
  std::string text;
  for (int i = 0; i < count; ++i) text += kSyllables[random() % std::size(kSyllables)];
  return text;
}

struct Inputs {
  store::SpamTable table;
  std::string body;
  std::string subject;
};

const Inputs& TheInputs() {
  static const Inputs inputs = [] {
    std::mt19937 random(2004);
    Inputs in;
    for (int i = 0; i < 2000; ++i) {
      in.table.expressions.push_back(Syllables(random, 2 + static_cast<int>(random() % 4)));
      in.table.weights.push_back(1 + static_cast<int32_t>(random() % 50));
      in.table.total += in.table.weights.back();
    }
    while (in.body.size() < 100 * 1024) in.body += Syllables(random, 8) + "\r\n";
    in.body.resize(100 * 1024);
    in.subject = Syllables(random, 80).substr(0, 200);
    return in;
  }();
  return inputs;
}

void BM_BaselineScore(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::BaselineSpamScore(in.table, in.body, in.subject));
  }
}

void BM_MatcherScore(benchmark::State& state) {
  const Inputs& in = TheInputs();
  engine::SpamMatcher matcher(in.table.expressions);
  for (auto _ : state) {
    benchmark::DoNotOptimize(matcher.Score(in.table.weights, in.body, in.subject));
  }
}

// Paid once per word list, not per message.
void BM_MatcherBuild(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    engine::SpamMatcher matcher(in.table.expressions);
    benchmark::DoNotOptimize(&matcher);
  }
}

BENCHMARK(BM_BaselineScore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatcherScore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatcherBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A fast score that differs is no speed-up at all.
  const Inputs& in = TheInputs();
  int64_t baseline = engine::BaselineSpamScore(in.table, in.body, in.subject);
  int64_t fast =
      engine::SpamMatcher(in.table.expressions).Score(in.table.weights, in.body, in.subject);
  std::printf("score: baseline %lld, matcher %lld\n", static_cast<long long>(baseline),
              static_cast<long long>(fast));
  if (baseline != fast) return EXIT_FAILURE;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
