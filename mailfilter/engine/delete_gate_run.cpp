#include "mailfilter/engine/delete_gate_run.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace engine {

DeleteGateRun::DeleteGateRun(DeleteGroupGate gate, std::vector<DeleteCandidate> candidates,
                             std::vector<store::HistoryRecord> records)
    : gate_(std::move(gate)),
      candidates_(std::move(candidates)),
      records_(std::move(records)),
      answers_(candidates_.size(), DeleteAnswer{false, "no answer from the gate"}) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    Run();  // no thread to be had: the answers are all there before the pass asks
  }
}

DeleteGateRun::~DeleteGateRun() { Join(); }

void DeleteGateRun::Join() {
  if (thread_.joinable()) thread_.join();
}

void DeleteGateRun::Run() {
  if (!candidates_.empty())
    gate_(candidates_, [this](size_t first, std::vector<DeleteAnswer> answers) {
      Report(first, std::move(answers));
    });
  // A gate that left some unanswered keeps their messages.
  std::lock_guard lock(mutex_);
  answered_ = candidates_.size();
  ended_ = true;
  progress_.notify_all();
}

// Groups come in order; one that is not next (a gate's fault) is taken only as far as
// it continues what is answered.
void DeleteGateRun::Report(size_t first, std::vector<DeleteAnswer> answers) {
  std::lock_guard lock(mutex_);
  if (ended_ || first > answered_) return;
  const size_t end = std::min(candidates_.size(), first + answers.size());
  for (size_t k = answered_; k < end; ++k) answers_[k] = std::move(answers[k - first]);
  answered_ = std::max(answered_, end);
  progress_.notify_all();
}

size_t DeleteGateRun::Answered(size_t known, bool wait) {
  std::unique_lock lock(mutex_);
  if (wait)
    progress_.wait(lock, [&] { return answered_ > known || answered_ == candidates_.size(); });
  return answered_;
}

DeleteGroupGate AsOneGroup(DeleteBatchGate gate) {
  return
      [gate = std::move(gate)](const std::vector<DeleteCandidate>& candidates,
                               const DeleteAnswersReport& report) { report(0, gate(candidates)); };
}

}  // namespace engine
