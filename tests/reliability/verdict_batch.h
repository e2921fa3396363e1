// The batch processing for fault runs: judges each message by what it says of itself
// ("X-Verdict: delete"), not by its place in the batch, so a message skipped or lost on
// the way cannot shift a spam verdict onto the message after it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mailfilter/engine/batch.h"

namespace reliability {

class VerdictBatch : public engine::BatchProcessor {
 public:
  std::vector<uint8_t> ProcessAccountBatch(
      const engine::BatchAccount&, const std::vector<engine::FetchedMessage>& messages) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    judged_ += messages.size();
    std::vector<uint8_t> verdicts;
    for (const engine::FetchedMessage& message : messages) {
      bool spam = message.raw.find("X-Verdict: delete") != std::string::npos;
      verdicts.push_back(spam ? engine::kDelete : engine::kKeep);
    }
    return verdicts;
  }
  int Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t Judged() const {
    std::lock_guard lock(mutex_);
    return judged_;
  }

 private:
  mutable std::mutex mutex_;
  int calls_ = 0;
  size_t judged_ = 0;
};

}  // namespace reliability
