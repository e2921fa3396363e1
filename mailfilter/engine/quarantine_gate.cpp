#include "mailfilter/engine/quarantine_gate.h"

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

// The copy's bytes: the text, or where the session spooled it, written from there a
// stretch at a time.
store::quarantine_files::CopyBytes TextOf(const FetchedMessage& message) {
  if (message.spooled) return message.spooled;
  return message.text;
}

}  // namespace

DeleteBatchGate MakeQuarantineBatchGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock) {
  auto finder = std::make_shared<RecordFinder>(app.history);
  return [finder, source = SourceOf(config), installPath = app.installPath,
          clock = std::move(clock)](const std::vector<DeleteCandidate>& candidates) {
    std::vector<DeleteAnswer> answers(candidates.size());
    store::QuarantineStore store(installPath, clock);
    store::QuarantineBatch batch(store, source);
    batch.Reserve(candidates.size());
    std::vector<size_t> added;  // candidates the batch took, in its order
    for (size_t i = 0; i < candidates.size(); ++i) {
      const DeleteCandidate& candidate = candidates[i];
      std::string error;
      if (!candidate.message->complete) {
        answers[i].why = kIncomplete;
        continue;
      }
      const store::HistoryRecord record =
          candidate.record ? *candidate.record : finder->Find(*candidate.message);
      if (batch.Add(record, TextOf(*candidate.message), &error))
        added.push_back(i);
      else
        answers[i].why = kNoCopy + error;
    }
    std::vector<store::QuarantineBatch::Outcome> outcomes = batch.Commit();
    for (size_t k = 0; k < added.size(); ++k) {
      answers[added[k]].allowed = outcomes[k].entry.has_value();
      if (!outcomes[k].entry) answers[added[k]].why = kNoCopy + outcomes[k].why;
    }
    return answers;
  };
}

}  // namespace engine
