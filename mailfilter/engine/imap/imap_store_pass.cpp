// The IMAP deletion pass: "Sn UID STORE set +FLAGS (\Deleted)" for the messages to delete,
// a few hundred UIDs to a command, each set sent as soon as the quarantine's copies of its
// messages are safe while the copies of the next are still being written, then the expunge
// of only those: UID EXPUNGE where the server has UIDPLUS, otherwise CLOSE.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "mailfilter/engine/imap/imap_session.h"
#include "mailfilter/engine/imap/imap_uid_set.h"

namespace engine {
namespace {

// UIDs named by one STORE: a command line of at most some 3 KB, well within the 8,192
// octets servers take, and a reply the server makes in one go.
constexpr size_t kUidsPerStore = 256;
// STOREs sent ahead of their replies. RFC 3501 section 5.5 lets a client send commands
// without waiting; a STORE of some messages does not depend on that of others. The window
// is small enough that its commands always fit the socket's send buffer, so the client
// never blocks in a send while the server waits for its replies to be read.
constexpr size_t kStoreWindow = 4;

std::string StoreCommand(const std::string& tag, const std::string& set) {
  return tag + " UID STORE " + set + " +FLAGS (\\Deleted)\r\n";
}

uint32_t StepUid(const DeletionStep& step) { return static_cast<uint32_t>(std::stoul(step.uid)); }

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
    // flagged \Deleted but left. The LOGOUT changes nothing, so its reply is not waited for.
    client_.LogoutUnanswered();
    return true;
  }
  if (!client_.Offered().uidPlus) return client_.Close();  // RFC 3501 section 6.4.2
  std::vector<uint32_t> uids = flaggedUids;
  std::sort(uids.begin(), uids.end());
  const bool expunged = client_.UidExpunge(uids);
  if (!Failed()) client_.Goodbye();
  return expunged;
}

// A STORE the server refused for a set says nothing of which of its messages it could
// not flag, and may have flagged none: the set is asked for again in halves, down to
// single messages, so a refusal keeps only the messages it was about (a few commands
// more for one refused message in a set, not one a message), and a message counts as
// flagged only after a STORE naming it was completed OK.
//
// The steps come as the quarantine's copies of their messages are safe (NextDeletionSteps):
// a STORE names only messages whose copies are on the disk.
bool ImapSession::StoreDeletedFlags(std::vector<int>* flagged, std::vector<uint32_t>* flaggedUids) {
  enum class Outcome { Open, Stored, Refused };
  std::vector<DeletionStep> steps;
  std::vector<Outcome> outcomes;
  // The commands still to send, as the steps each names: the halves of refused sets, then
  // the sets of steps as they came.
  std::deque<std::vector<size_t>> again, toSend;
  // Takes in the steps the gate has answered for; wait: at least one more, unless none are
  // left.
  auto takeIn = [&](bool wait) {
    for (DeletionStep& step : NextDeletionSteps(wait)) {
      if (step.remove) {
        if (toSend.empty() || toSend.back().size() == kUidsPerStore) toSend.emplace_back();
        toSend.back().push_back(steps.size());
      }
      steps.push_back(std::move(step));
      outcomes.push_back(Outcome::Open);
    }
  };
  std::map<std::string, std::vector<size_t>> inFlight;  // tag: the steps its set names
  size_t settled = 0;                                   // steps whose outcome is noted, in order
  ImapReplyReader reader = ImapReplyReader::OneResponse("\x01", Limits());
  // One deadline per window of STOREs, whatever responses come between their replies.
  Deadline deadline = ReplyDeadline(kMaxLine);
  for (;;) {
    // With nothing to send and no reply to wait for, the pass waits for the next copies.
    if (!DeletionPlanned()) takeIn(inFlight.empty() && again.empty() && toSend.empty());
    for (; settled < steps.size(); ++settled) {
      const DeletionStep& step = steps[settled];
      if (!step.remove) {
        NoteSkipped(step.number, "kept: " + step.keptWhy);
      } else if (outcomes[settled] == Outcome::Open) {
        break;
      } else if (outcomes[settled] == Outcome::Stored) {
        flagged->push_back(step.number);
        flaggedUids->push_back(StepUid(step));
      } else {
        // A refused STORE leaves the message; the expunge still removes the others.
        NoteSkipped(step.number, "the server refused to delete it");
      }
    }
    if (inFlight.size() <= kStoreWindow / 2) {
      std::string commands;
      while ((!again.empty() || !toSend.empty()) && inFlight.size() < kStoreWindow) {
        std::deque<std::vector<size_t>>& from = again.empty() ? toSend : again;
        std::vector<uint32_t> uids;
        for (size_t i : from.front()) uids.push_back(StepUid(steps[i]));
        const std::string tag = client_.NextTag('S');
        commands += StoreCommand(tag, UidSetText(std::move(uids)));
        inFlight[tag] = std::move(from.front());
        from.pop_front();
      }
      if (!commands.empty() && !Send(commands)) {
        EndAtOnce(LostWhy());
        return false;
      }
      if (!commands.empty()) deadline = ReplyDeadline(kMaxLine);
    }
    if (inFlight.empty()) {
      if (DeletionPlanned() && again.empty() && toSend.empty()) return true;
      continue;
    }
    reader.NextResponse();
    const Wire wire = Read(reader, deadline);
    if (wire != Wire::Ok) {
      EndAtOnce(wire == Wire::TooLong ? reader.Why() : LostWhy());
      return false;
    }
    // Untagged responses (the FETCHes of the flags a STORE set, unsolicited news) and
    // tags of no STORE of ours are let go.
    auto sent = inFlight.find(ResponseTag(reader.Text()));
    if (sent == inFlight.end()) continue;
    std::vector<size_t> named = std::move(sent->second);
    inFlight.erase(sent);
    if (TaggedLineOk(reader.Text())) {
      for (size_t i : named) outcomes[i] = Outcome::Stored;
    } else if (named.size() == 1) {
      outcomes[named.front()] = Outcome::Refused;
    } else {
      const auto half = named.begin() + static_cast<std::ptrdiff_t>(named.size() / 2);
      again.emplace_front(half, named.end());
      again.emplace_front(named.begin(), half);
    }
  }
}

}  // namespace engine
