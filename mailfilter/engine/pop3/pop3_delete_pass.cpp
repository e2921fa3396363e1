// The POP3 deletion pass: DELE for every message to delete, sent a window ahead of their
// replies where the server lists PIPELINING (one at a time otherwise), each as soon as the
// quarantine's copy of its message is safe, then Quit, on which the server removes them
// (RFC 1939 section 6).
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "mailfilter/engine/pop3/pop3_session.h"

namespace engine {
namespace {

// One message of the pass as its DELEs go. Its notes are made once the steps before it
// are settled, so they come in message order however the replies to resends interleave.
struct DeleStep {
  DeletionStep plan;
  int tries = 0;
  enum class Outcome { Open, Marked, Refused } outcome = Outcome::Open;
};

std::string DeleCommand(int number) { return "DELE " + std::to_string(number) + "\r\n"; }

}  // namespace

void Pop3Session::DeleteMarkedAndQuit() {
  std::lock_guard lock(ExchangeMutex());
  // An empty mailbox was said Quit to at the count; a second Quit would only be refused.
  if (endedByCount_) return;
  std::vector<DeleStep> steps;
  // The steps the gate has answered for (NextDeletionSteps); wait: at least one more,
  // unless none are left.
  auto takeIn = [&](bool wait) {
    for (DeletionStep& plan : NextDeletionSteps(wait)) steps.push_back({std::move(plan)});
  };
  std::vector<int> marked;
  size_t settled = 0;  // steps whose notes are made
  auto settle = [&] {
    for (; settled < steps.size(); ++settled) {
      const DeleStep& step = steps[settled];
      if (!step.plan.remove) {
        NoteSkipped(step.plan.number, "kept: " + step.plan.keptWhy);
      } else if (step.outcome == DeleStep::Outcome::Open) {
        return;
      } else if (step.outcome == DeleStep::Outcome::Refused) {
        NoteSkipped(step.plan.number, "the server refused to delete it");
      } else {
        marked.push_back(step.plan.number);
      }
    }
  };

  const size_t window = client_.Window(kDeleWindow);
  std::deque<size_t> inFlight;  // steps whose DELE reply is still to come, in order
  std::deque<size_t> resend;    // refused steps with tries left
  size_t next = 0;              // the first step whose first DELE is not sent
  for (;;) {
    // With nothing to send and no reply to wait for, the pass waits for the next copies.
    if (!DeletionPlanned()) takeIn(inFlight.empty() && resend.empty() && next == steps.size());
    std::string commands;
    for (; !resend.empty() && inFlight.size() < window; resend.pop_front()) {
      commands += DeleCommand(steps[resend.front()].plan.number);
      ++steps[resend.front()].tries;
      inFlight.push_back(resend.front());
    }
    for (; next < steps.size() && inFlight.size() < window; ++next) {
      if (!steps[next].plan.remove) continue;
      commands += DeleCommand(steps[next].plan.number);
      steps[next].tries = 1;
      inFlight.push_back(next);
    }
    // Without Quit the server deletes nothing, so the marks made so far are void.
    if (!commands.empty() && !Send(commands)) {
      EndAtOnce(LostWhy());
      return;
    }
    if (inFlight.empty()) {
      if (DeletionPlanned() && resend.empty() && next == steps.size()) break;
      continue;
    }
    std::string reply;
    if (ReadLine(&reply) != Wire::Ok) {
      EndAtOnce(LostWhy());
      return;
    }
    DeleStep& step = steps[inFlight.front()];
    if (reply.rfind("+OK", 0) == 0)
      step.outcome = DeleStep::Outcome::Marked;
    else if (step.tries < Pop3Client::kTries)
      resend.push_back(inFlight.front());
    else
      step.outcome = DeleStep::Outcome::Refused;
    inFlight.pop_front();
    settle();
  }
  settle();
  // Nothing marked: the Quit deletes nothing, so its reply tells nothing worth the wait.
  if (marked.empty()) {
    client_.QuitUnanswered();
    return;
  }
  // The server removes marked messages only once it has taken Quit; an unanswered Quit
  // must not pass for a deletion.
  if (!client_.Quit()) {
    for (int number : marked) NoteSkipped(number, "the server did not confirm the deletion");
    return;
  }
  NoteDeleted(marked.size());
}

}  // namespace engine
