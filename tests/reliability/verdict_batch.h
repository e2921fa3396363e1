// The batch processing for fault runs: judges each message by what it says of itself
// ("X-Verdict: delete"), not by its place in the batch, so a message skipped or lost on
// the way cannot shift a spam verdict onto the message after it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/batch.h"

namespace reliability {

class VerdictBatch : public engine::BatchProcessor {
 public:
  // holdMs: how long each batch takes, as one waiting for the person at a prompt would.
  explicit VerdictBatch(int holdMs = 0) : holdMs_(holdMs) {}
  engine::BatchOutcome JudgeBatch(const engine::BatchAccount&,
                                  const std::vector<engine::FetchedMessage>& messages) override {
    std::lock_guard lock(mutex_);
    ++calls_;
    judged_ += messages.size();
    std::vector<uint8_t> verdicts;
    for (const engine::FetchedMessage& message : messages) {
      bool spam = message.text.find("X-Verdict: delete") != std::string::npos;
      verdicts.push_back(spam ? engine::kDelete : engine::kKeep);
    }
    if (holdMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
    return {verdicts, {}};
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
  int holdMs_;
  mutable std::mutex mutex_;
  int calls_ = 0;
  size_t judged_ = 0;
};

}  // namespace reliability
