#include "mailfilter/engine/quarantine_gate.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/reply_reader.h"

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
// message's date, sender, subject and text. The batch appended it before the deletion
// pass, and the repeated-mail rule has settled its reason by then.
class RecordFinder {
 public:
  explicit RecordFinder(store::History& history) : history_(history) {}

  store::HistoryRecord Find(const FetchedMessage& fetched) {
    MessageSummary message;
    message.SetRaw(fetched.raw, fetched.literalSize);
    message.Parse();
    store::HistoryRecord wanted{message.Date(), message.Sender(), message.Subject(), "",
                                message.Body()};
    std::lock_guard lock(mutex_);
    // One copy of the history per batch, not per message: a new one only when it grew.
    if (history_.Size() != records_.size()) records_ = history_.Snapshot();
    for (size_t i = records_.size(); i-- > 0;) {
      const store::HistoryRecord& r = records_[i];
      if (!r.reason.empty() && r.date == wanted.date && r.from == wanted.from &&
          r.subject == wanted.subject && r.body == wanted.body) {
        wanted.reason = r.reason;
        break;
      }
    }
    // Not found (the history was cleared meanwhile): the copy is kept all the same, with
    // the fields the message itself gives.
    wanted.body.clear();
    return wanted;
  }

 private:
  store::History& history_;
  std::mutex mutex_;
  std::vector<store::HistoryRecord> records_;
};

}  // namespace

std::optional<std::string> MessageOfPop3Reply(std::string_view raw) {
  size_t firstLineEnd = raw.find('\n');
  if (firstLineEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = raw.substr(firstLineEnd + 1);
  if (rest.size() < kPop3EndLine.size() || !rest.ends_with(kPop3EndLine)) return std::nullopt;
  rest.remove_suffix(kPop3EndLine.size());
  // The end line starts a line of its own: at the very start or after an LF.
  if (!rest.empty() && rest.back() != '\n') return std::nullopt;
  return Unstuff(rest);
}

std::optional<std::string> MessageOfImapReply(std::string_view raw, int64_t literalSize) {
  if (literalSize < 0) return std::nullopt;
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = raw.substr(at, end + 1 - at);
    at = end + 1;
    int64_t announced = AnnouncedLiteral(line);
    if (announced < 0) continue;
    if (announced != literalSize || raw.size() - at < static_cast<uint64_t>(literalSize))
      return std::nullopt;
    return std::string(raw.substr(at, static_cast<size_t>(literalSize)));
  }
  return std::nullopt;
}

std::optional<std::string> MessageOf(const FetchedMessage& fetched) {
  return fetched.literalSize >= 0 ? MessageOfImapReply(fetched.raw, fetched.literalSize)
                                  : MessageOfPop3Reply(fetched.raw);
}

DeleteGate MakeQuarantineGate(store::AppState& app, const SessionConfig& config,
                              store::QuarantineStore::Clock clock) {
  auto finder = std::make_shared<RecordFinder>(app.history);
  store::QuarantineSource source{config.accountName, config.kind == 'P' ? 'P' : 'I', config.host,
                                 config.userName};
  std::string installPath = app.InstallPath;
  return [finder, source = std::move(source), installPath = std::move(installPath),
          clock = std::move(clock)](size_t, const FetchedMessage& fetched, std::string* why) {
    std::optional<std::string> message = MessageOf(fetched);
    if (!message) {
      *why = "no copy for the quarantine: the message text is incomplete";
      return false;
    }
    std::string error;
    store::QuarantineStore store(installPath, clock);
    if (store.Save(source, finder->Find(fetched), *message, &error)) return true;
    *why = "no copy for the quarantine: " + error;
    return false;
  };
}

}  // namespace engine
