// The IMAP deletion pass: "Sn UID STORE uid +FLAGS (\Deleted)" for every message to
// delete, then the expunge of only those: UID EXPUNGE where the server has UIDPLUS,
// otherwise CLOSE.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_session.h"

namespace engine {
namespace {

// STOREs sent ahead of their replies. RFC 3501 section 5.5 lets a client send commands
// without waiting; a STORE of one message does not depend on that of another. A mailbox
// with thousands of spam messages would otherwise wait one round trip per message. The
// window is small enough that its commands always fit the socket's send buffer, so the
// client never blocks in a send while the server waits for its replies to be read.
constexpr size_t kStoreWindow = 64;

std::string StoreCommand(const std::string& tag, const std::string& uid) {
  return tag + " UID STORE " + uid + " +FLAGS (\\Deleted)\r\n";
}

}  // namespace

void ImapSession::DeleteMarkedAndQuit() {
  std::lock_guard lock(ExchangeMutex());
  // The count step already ended the session (an empty or unusable mailbox): nothing to
  // delete, and its status says what happened.
  if (endedByCount_) return;
  std::vector<int> flagged;
  std::vector<uint32_t> flaggedUids;
  if (!StoreDeletedFlags(&flagged, &flaggedUids)) return;
  const bool expunged = ExpungeFlagged(flaggedUids);
  SetStatus("Operations ended closing connection & logging out");
  if (!expunged) {
    for (int number : flagged) NoteSkipped(number, "the server did not confirm the deletion");
    return;
  }
  NoteDeleted(flagged.size());
}

bool ImapSession::ExpungeFlagged(const std::vector<uint32_t>& flaggedUids) {
  if (flaggedUids.empty()) {
    // Nothing of this session's to expunge: CLOSE would expunge what other clients
    // flagged \Deleted but left.
    client_.Goodbye();
    return true;
  }
  if (!client_.Offered().uidPlus) return client_.Close();  // RFC 3501 section 6.4.2
  std::vector<uint32_t> uids = flaggedUids;
  std::sort(uids.begin(), uids.end());
  const bool expunged = client_.UidExpunge(uids);
  if (!Failed()) client_.Goodbye();
  return expunged;
}

bool ImapSession::StoreDeletedFlags(std::vector<int>* flagged, std::vector<uint32_t>* flaggedUids) {
  const std::vector<DeletionStep> steps = PlanDeletionPass();
  enum class Outcome { Open, Stored, Refused };
  std::vector<Outcome> outcomes(steps.size(), Outcome::Open);
  std::map<std::string, size_t> inFlight;  // tag: step
  size_t next = 0;                         // the first step whose command has not been sent
  size_t settled = 0;                      // steps whose outcome is noted, in order
  ImapReplyReader reader = ImapReplyReader::OneResponse("\x01", Limits());
  // One deadline per window of STOREs, whatever responses come between their replies.
  Deadline deadline = ReplyDeadline(kMaxLine);
  for (;;) {
    for (; settled < steps.size(); ++settled) {
      const DeletionStep& step = steps[settled];
      if (!step.remove) {
        NoteSkipped(step.number, "kept: " + step.keptWhy);
      } else if (outcomes[settled] == Outcome::Open) {
        break;
      } else if (outcomes[settled] == Outcome::Stored) {
        flagged->push_back(step.number);
        flaggedUids->push_back(static_cast<uint32_t>(std::stoul(step.uid)));
      } else {
        // A refused STORE leaves the message; the expunge still removes the others.
        NoteSkipped(step.number, "the server refused to delete it");
      }
    }
    if (inFlight.size() <= kStoreWindow / 2) {
      std::string commands;
      for (; next < steps.size() && inFlight.size() < kStoreWindow; ++next) {
        if (!steps[next].remove) continue;
        const std::string tag = client_.NextTag('S');
        commands += StoreCommand(tag, steps[next].uid);
        inFlight[tag] = next;
      }
      if (!commands.empty() && !Send(commands)) {
        EndAtOnce(LostWhy());
        return false;
      }
      if (!commands.empty()) deadline = ReplyDeadline(kMaxLine);
    }
    if (inFlight.empty()) return true;
    reader.NextResponse();
    const Wire wire = Read(reader, deadline);
    if (wire != Wire::Ok) {
      EndAtOnce(wire == Wire::TooLong ? reader.Why() : LostWhy());
      return false;
    }
    auto sent = inFlight.find(ResponseTag(reader.Text()));
    if (sent == inFlight.end()) continue;  // an untagged response, or no STORE of ours
    outcomes[sent->second] = TaggedLineOk(reader.Text()) ? Outcome::Stored : Outcome::Refused;
    inFlight.erase(sent);
  }
}

}  // namespace engine
