// The IMAP deletion pass: "A003 STORE n FLAGS (\Deleted)" for every message to delete,
// then CLOSE, which expunges them.
#include <algorithm>
#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_session.h"

namespace engine {
namespace {

// STOREs sent ahead of their replies. RFC 3501 section 5.5 lets a client send commands
// without waiting; a STORE of one message does not depend on that of another, and the
// server answers them in order. A mailbox with thousands of spam messages would otherwise
// wait one round trip per message. The window is small enough that its commands always fit
// the socket's send buffer, so the client never blocks in a send while the server waits
// for its replies to be read.
constexpr size_t kStoreWindow = 64;

std::string StoreCommand(int number) {
  return "A003 STORE " + std::to_string(number) + " FLAGS (\\Deleted)\r\n";
}

}  // namespace

void ImapSession::DeleteMarkedAndQuit() {
  std::lock_guard lock(ExchangeMutex());
  std::vector<int> flagged;
  if (!StoreDeletedFlags(&flagged)) return;
  const bool closed = client_.Close();
  SetStatus("Operations ended closing connection & logging out");
  // The flags take effect through CLOSE (RFC 3501 section 6.4.2); without its OK the
  // messages may still be there.
  if (!closed) {
    for (int number : flagged) NoteSkipped(number, "the server did not confirm the deletion");
    return;
  }
  NoteDeleted(flagged.size());
}

bool ImapSession::StoreDeletedFlags(std::vector<int>* flagged) {
  const std::vector<DeletionStep> steps = PlanDeletionPass();
  size_t next = 0;      // the first step whose command has not been sent
  size_t inFlight = 0;  // commands sent whose replies have not been read
  for (size_t done = 0; done < steps.size(); ++done) {
    const DeletionStep& step = steps[done];
    if (!step.remove) {
      NoteSkipped(step.number, "kept: " + step.keptWhy);
      continue;
    }
    if (inFlight <= kStoreWindow / 2) {
      std::string commands;
      for (next = std::max(next, done); next < steps.size() && inFlight < kStoreWindow; ++next) {
        if (!steps[next].remove) continue;
        commands += StoreCommand(steps[next].number);
        ++inFlight;
      }
      if (!commands.empty() && !Send(commands)) {
        EndAtOnce(LostWhy());
        return false;
      }
    }
    ImapReplyReader reader("A003", Limits());
    Wire wire = Read(reader);
    if (wire != Wire::Ok) {
      EndAtOnce(wire == Wire::TooLong ? reader.Why() : LostWhy());
      return false;
    }
    --inFlight;
    // A refused STORE leaves the message; CLOSE still expunges the others.
    if (reader.TaggedOk())
      flagged->push_back(step.number);
    else
      NoteSkipped(step.number, "the server refused to delete it");
  }
  return true;
}

}  // namespace engine
