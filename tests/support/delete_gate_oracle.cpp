#include "tests/support/delete_gate_oracle.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/history_file_format.h"

namespace testsupport {
namespace {

// The newest deleted record of the history with the message's date, sender, subject and
// body (as the record keeps it), among the records not yet saved or saved last; the fields
// the message gives when none is.
store::HistoryRecord RecordOf(const store::History& history,
                              const engine::FetchedMessage& fetched) {
  engine::MessageSummary message;
  message.Read(fetched);
  message.Parse();
  store::HistoryRecord wanted{message.Date(), message.Sender(), message.Subject(), "",
                              std::string(store::history_format::CapBody(message.Body()))};
  wanted.reason = history.RecentReason(wanted).value_or("");
  wanted.body.clear();
  return wanted;
}

}  // namespace

engine::DeleteBatchGate AskEach(MessageGate gate) {
  return [gate = std::move(gate)](const std::vector<engine::DeleteCandidate>& candidates) {
    std::vector<engine::DeleteAnswer> answers(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
      answers[i].allowed = gate(candidates[i].batchIndex, *candidates[i].message, &answers[i].why);
    return answers;
  };
}

MessageGate CopyBeforeEachDeletion(store::AppState& app, const engine::SessionConfig& config,
                                   store::QuarantineStore::Clock clock) {
  const store::QuarantineSource source{config.accountName, config.protocol->fileLetter, config.host,
                                       config.userName};
  // The copies this pass has given, so that two messages of the pass never share one.
  auto passIds = std::make_shared<std::set<uint64_t>>();
  return [&app, source, passIds, clock = std::move(clock)](
             size_t, const engine::FetchedMessage& fetched, std::string* why) {
    if (!fetched.complete) {
      *why = "no copy for the quarantine: the message text is incomplete";
      return false;
    }
    std::string error;
    store::QuarantineStore store(app.installPath, clock);
    if (store.Save(source, RecordOf(app.history, fetched), fetched.text, &error, passIds.get()))
      return true;
    *why = "no copy for the quarantine: " + error;
    return false;
  };
}

}  // namespace testsupport
