#include "mailfilter/engine/quarantine_gate.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "mailfilter/engine/message_summary.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/quarantine_batch.h"

namespace engine {
namespace {

// The history record the batch made for fetched: the newest deleted record with the
// message's date, sender, subject and text, among the records the batch just saved. The
// batch appended it before the deletion pass, and the repeated-mail rule has settled its
// reason by then.
class RecordFinder {
 public:
  explicit RecordFinder(store::History& history) : history_(history) {}

  store::HistoryRecord Find(const FetchedMessage& fetched) {
    MessageSummary message;
    FetchedMessage whole;  // a spooled text, read back for the search alone
    WithText(fetched, &whole);
    message.Read(whole);
    message.Parse();
    // The body as the record keeps it.
    store::HistoryRecord wanted{message.Date(), message.Sender(), message.Subject(), "",
                                std::string(store::history_format::CapBody(message.Body()))};
    // Not found (the history was cleared meanwhile): the copy is kept all the same, with
    // the fields the message itself gives.
    wanted.reason = history_.RecentReason(wanted).value_or("");
    wanted.body.clear();
    return wanted;
  }

 private:
  store::History& history_;
};

store::QuarantineSource SourceOf(const SessionConfig& config) {
  return {config.accountName, config.protocol->fileLetter, config.host, config.userName};
}

constexpr const char* kIncomplete = "no copy for the quarantine: the message text is incomplete";
constexpr const char* kNoCopy = "no copy for the quarantine: ";
// Copies answered for together: the pass deletes a group's messages while the next
// group's copies are still being flushed, and each group waits for the disk a few times
// (its files, the folders, the index) however many copies it holds.
constexpr size_t kCopiesPerGroup = 256;

// The copy's bytes: the text, or where the session spooled it, written from there a
// stretch at a time.
store::quarantine_files::CopyBytes TextOf(const FetchedMessage& message) {
  if (message.spooled) return message.spooled;
  return message.text;
}

// Takes the candidates [first, end) into batch: their answers so far (those it could not
// take), and where in them each copy it took goes.
struct Taken {
  std::vector<DeleteAnswer> answers;
  std::vector<size_t> added;  // in the batch's order
};
Taken TakeGroup(store::QuarantineBatch& batch, RecordFinder& finder,
                const std::vector<DeleteCandidate>& candidates, size_t first, size_t end) {
  Taken taken;
  taken.answers.resize(end - first);
  for (size_t i = first; i < end; ++i) {
    const DeleteCandidate& candidate = candidates[i];
    std::string error;
    if (!candidate.message->complete) {
      taken.answers[i - first].why = kIncomplete;
      continue;
    }
    const store::HistoryRecord record =
        candidate.record ? *candidate.record : finder.Find(*candidate.message);
    if (batch.Add(record, TextOf(*candidate.message), &error))
      taken.added.push_back(i - first);
    else
      taken.answers[i - first].why = kNoCopy + error;
  }
  return taken;
}

void Answer(Taken& taken, const std::vector<store::QuarantineBatch::Outcome>& outcomes) {
  for (size_t k = 0; k < taken.added.size(); ++k) {
    DeleteAnswer& answer = taken.answers[taken.added[k]];
    answer.allowed = outcomes[k].entry.has_value();
    if (!outcomes[k].entry) answer.why = kNoCopy + outcomes[k].why;
  }
}

}  // namespace

// Every group's files are written first, then all are flushed together, and each group is
// answered as soon as its files, folders and index lines are on the disk, in order: a flush
// among the creations would make each creation wait for the file system's journal.
DeleteGroupGate MakeQuarantineGroupGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock) {
  auto finder = std::make_shared<RecordFinder>(app.history);
  return
      [finder, source = SourceOf(config), installPath = app.installPath, clock = std::move(clock)](
          const std::vector<DeleteCandidate>& candidates, const DeleteAnswersReport& report) {
        store::QuarantineStore store(installPath, clock);
        store::QuarantineBatch batch(store, source);
        std::vector<size_t> firsts;
        std::vector<Taken> taken;
        std::vector<store::QuarantineBatch::Written> writes;
        for (size_t first = 0; first < candidates.size(); first += kCopiesPerGroup) {
          const size_t end = std::min(candidates.size(), first + kCopiesPerGroup);
          firsts.push_back(first);
          taken.push_back(TakeGroup(batch, *finder, candidates, first, end));
          writes.push_back(batch.Write());
        }
        batch.MakeDurable(std::move(writes),
                          [&](size_t k, std::vector<store::QuarantineBatch::Outcome> outcomes) {
                            Answer(taken[k], outcomes);
                            report(firsts[k], std::move(taken[k].answers));
                          });
      };
}

DeleteBatchGate MakeQuarantineBatchGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock) {
  return [groups = MakeQuarantineGroupGate(app, config, std::move(clock))](
             const std::vector<DeleteCandidate>& candidates) {
    std::vector<DeleteAnswer> answers(candidates.size());
    groups(candidates, [&answers](size_t first, std::vector<DeleteAnswer> group) {
      for (size_t k = 0; k < group.size() && first + k < answers.size(); ++k)
        answers[first + k] = std::move(group[k]);
    });
    return answers;
  };
}

}  // namespace engine
