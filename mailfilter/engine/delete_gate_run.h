// The deletion gate asked for a pass's candidates on a thread of its own, so that the
// quarantine's copies are written while the batch still saves the history, and its answers
// handed to the pass a group at a time, as each group's copies are safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "mailfilter/engine/session_config.h"
#include "mailfilter/store/history.h"

namespace engine {

class DeleteGateRun {
 public:
  // Asks gate about candidates, whose record pointers may point into records (held here
  // for the run) and whose messages must stay where they are until Join.
  DeleteGateRun(DeleteGroupGate gate, std::vector<DeleteCandidate> candidates,
                std::vector<store::HistoryRecord> records);
  // Joins the run: its answers may still be waited for, but nothing is left running.
  ~DeleteGateRun();
  DeleteGateRun(const DeleteGateRun&) = delete;
  DeleteGateRun& operator=(const DeleteGateRun&) = delete;

  const std::vector<DeleteCandidate>& Candidates() const { return candidates_; }
  // How many candidates, from the first, are answered: with wait, not fewer than known + 1
  // unless all are (and so known, when known is all of them).
  size_t Answered(size_t known, bool wait);
  // Candidate k's answer; k must be below what Answered said.
  const DeleteAnswer& Answer(size_t k) const { return answers_[k]; }
  // Once this returns, the gate has ended and touches no candidate's message any more.
  void Join();

 private:
  void Run();
  void Report(size_t first, std::vector<DeleteAnswer> answers);

  DeleteGroupGate gate_;
  std::vector<DeleteCandidate> candidates_;
  std::vector<store::HistoryRecord> records_;
  // Written by the run before answered_ passes them, read by the pass after.
  std::vector<DeleteAnswer> answers_;
  std::mutex mutex_;
  std::condition_variable progress_;
  size_t answered_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

// A gate that answers every candidate at once as a group gate of one group.
DeleteGroupGate AsOneGroup(DeleteBatchGate gate);

}  // namespace engine
