#include "mailfilter/engine/quarantine_gate.h"

#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/reply_reader.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/quarantine_batch.h"

namespace engine {
namespace {

constexpr std::string_view kPop3EndLine = ".\r\n";

// A line of the reply that starts with "." had one more put in front of it by the server.
std::string Unstuff(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (size_t at = 0; at < body.size();) {
    if (body[at] == '.') ++at;
    size_t end = body.find('\n', at);
    end = end == std::string_view::npos ? body.size() : end + 1;
    text.append(body.substr(at, end - at));
    at = end;
  }
  return text;
}

// The history record the batch made for fetched: the newest deleted record with the
// message's date, sender, subject and text, among the records the batch just saved. The
// batch appended it before the deletion pass, and the repeated-mail rule has settled its
// reason by then.
class RecordFinder {
 public:
  explicit RecordFinder(store::History& history) : history_(history) {}

  store::HistoryRecord Find(const FetchedMessage& fetched) {
    MessageSummary message;
    message.SetRaw(fetched.raw, fetched.literalSize);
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

// The message inside a RETR reply as a view into raw, or (when lines were dot-stuffed)
// unstuffed into *owned; false when raw is not a complete reply. A reply with no stuffed
// line, as most are, is then written out without another copy of its bytes.
bool Pop3MessageText(std::string_view raw, std::string* owned, std::string_view* text) {
  size_t firstLineEnd = raw.find('\n');
  if (firstLineEnd == std::string_view::npos) return false;
  std::string_view rest = raw.substr(firstLineEnd + 1);
  if (rest.size() < kPop3EndLine.size() || !rest.ends_with(kPop3EndLine)) return false;
  rest.remove_suffix(kPop3EndLine.size());
  // The end line starts a line of its own: at the very start or after an LF.
  if (!rest.empty() && rest.back() != '\n') return false;
  if (rest.starts_with('.') || rest.find("\n.") != std::string_view::npos) {
    *owned = Unstuff(rest);
    *text = *owned;
  } else {
    *text = rest;
  }
  return true;
}

// The literal of a FETCH reply as a view into raw; false as MessageOf's nullopt.
bool ImapMessageText(std::string_view raw, int64_t literalSize, std::string_view* text) {
  if (literalSize < 0) return false;
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = raw.substr(at, end + 1 - at);
    at = end + 1;
    int64_t announced = AnnouncedLiteral(line);
    if (announced < 0) continue;
    if (announced != literalSize || raw.size() - at < static_cast<uint64_t>(literalSize))
      return false;
    *text = raw.substr(at, static_cast<size_t>(literalSize));
    return true;
  }
  return false;
}

bool MessageText(const FetchedMessage& fetched, std::string* owned, std::string_view* text) {
  return fetched.literalSize >= 0 ? ImapMessageText(fetched.raw, fetched.literalSize, text)
                                  : Pop3MessageText(fetched.raw, owned, text);
}

store::QuarantineSource SourceOf(const SessionConfig& config) {
  return {config.accountName, config.kind == 'P' ? 'P' : 'I', config.host, config.userName};
}

constexpr const char* kIncomplete = "no copy for the quarantine: the message text is incomplete";
constexpr const char* kNoCopy = "no copy for the quarantine: ";

}  // namespace

std::optional<std::string> MessageOf(const FetchedMessage& fetched) {
  std::string owned;
  std::string_view text;
  if (!MessageText(fetched, &owned, &text)) return std::nullopt;
  return std::string(text);
}

DeleteGate MakeQuarantineGate(store::AppState& app, const SessionConfig& config,
                              store::QuarantineStore::Clock clock) {
  auto finder = std::make_shared<RecordFinder>(app.history);
  // The copies this pass has given, so that two messages of the pass never share one.
  auto passIds = std::make_shared<std::set<uint64_t>>();
  return [finder, passIds, source = SourceOf(config), installPath = app.InstallPath,
          clock = std::move(clock)](size_t, const FetchedMessage& fetched, std::string* why) {
    std::string owned;
    std::string_view text;
    if (!MessageText(fetched, &owned, &text)) {
      *why = kIncomplete;
      return false;
    }
    std::string error;
    store::QuarantineStore store(installPath, clock);
    if (store.Save(source, finder->Find(fetched), text, &error, passIds.get())) return true;
    *why = kNoCopy + error;
    return false;
  };
}

DeleteBatchGate MakeQuarantineBatchGate(store::AppState& app, const SessionConfig& config,
                                        store::QuarantineStore::Clock clock) {
  auto finder = std::make_shared<RecordFinder>(app.history);
  return [finder, source = SourceOf(config), installPath = app.InstallPath,
          clock = std::move(clock)](const std::vector<DeleteCandidate>& candidates) {
    std::vector<DeleteAnswer> answers(candidates.size());
    store::QuarantineStore store(installPath, clock);
    store::QuarantineBatch batch(store, source);
    std::vector<size_t> added;  // candidates the batch took, in its order
    // The unstuffed texts, which the batch writes only in Commit. Never resized, so the
    // views into them stay put.
    std::vector<std::string> owned(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      const DeleteCandidate& candidate = candidates[i];
      std::string error;
      std::string_view text;
      if (!MessageText(*candidate.message, &owned[i], &text)) {
        answers[i].why = kIncomplete;
        continue;
      }
      const store::HistoryRecord record =
          candidate.record ? *candidate.record : finder->Find(*candidate.message);
      if (batch.Add(record, text, &error))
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
