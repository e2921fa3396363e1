#include "mailfilter/engine/imap/imap_session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "mailfilter/engine/imap/imap_message.h"

namespace engine {
namespace {

// A server's line without its line end and with nothing after its first 200 characters.
std::string OneLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() > 200) line.resize(200);
  return line;
}

}  // namespace

ImapSession::~ImapSession() { WaitUntilFinished(); }

bool ImapSession::LoginAndCount() {
  client_.ForgetFetches();
  uids_.clear();
  endedByCount_ = true;      // until the count finds messages to fetch
  StartReadingRemembered();  // while the server greets, logs in, opens and searches
  if (client_.LogIn() != LoginResult::Ok) return false;
  if (client_.AskCapabilities() == ImapClient::Reply::Lost) return false;
  // Before SELECT (RFC 6855 section 3): the server then sends messages with UTF-8
  // headers as they are, not a stand-in for them.
  if (client_.Offered().utf8Accept &&
      client_.Command("a008", "a008 ENABLE UTF8=ACCEPT\r\n") == ImapClient::Reply::Lost)
    return false;
  ImapClient::Mailbox mailbox;
  const ImapClient::Reply opened = client_.OpenInbox(config_.dryRun, &mailbox);
  if (opened == ImapClient::Reply::Lost) return false;
  if (opened == ImapClient::Reply::Refused) {
    client_.Goodbye();
    SetStatus("The server refused to open the INBOX: " + OneLine(mailbox.taggedLine));
    MarkFailed();
    return true;
  }
  if (mailbox.exists < 0) {
    client_.Goodbye();
    SetStatus("Connection fail for unknown reasons");
    MarkFailed();
    return true;
  }
  uidValidity_ = mailbox.uidValidity;
  if (mailbox.exists > 0) {
    const ImapClient::Reply search = client_.SearchUids(&uids_);
    if (search == ImapClient::Reply::Lost) return false;
    if (search == ImapClient::Reply::Refused) {
      client_.Goodbye();
      SetStatus("Connection fail for unknown reasons\nthe server refused UID SEARCH");
      MarkFailed();
      return true;
    }
  }
  // No more than the server counted, nor than a sane maximum.
  if (uids_.size() > static_cast<size_t>(std::min(mailbox.exists, kMaxMessages)))
    uids_.resize(static_cast<size_t>(std::min(mailbox.exists, kMaxMessages)));
  SetMessageCount(static_cast<int>(uids_.size()));
  if (uids_.empty()) {
    client_.Goodbye();
    SetStatus("No new mails");
    return true;
  }
  endedByCount_ = false;
  // UIDs name a message across sessions only together with a UIDVALIDITY.
  if (uidValidity_ != 0) {
    std::vector<MessageHandle> handles;
    handles.reserve(uids_.size());
    for (size_t i = 0; i < uids_.size(); ++i)
      handles.emplace_back(static_cast<int>(i + 1), std::to_string(uids_[i]), uidValidity_);
    SetListing(std::move(handles), std::to_string(uidValidity_));
    client_.SetWanted([this](size_t index) { return WantsText(static_cast<int>(index) + 1); });
  }
  return !WantsText(1) || (ReadyToRead() && FetchMessage());
}

bool ImapSession::FetchMessage() {
  std::lock_guard lock(ExchangeMutex());
  const int number = MessageNumber();
  const size_t index = static_cast<size_t>(number - 1);
  if (index >= uids_.size()) return true;
  ImapClient::FetchReply reply;
  if (!client_.Fetch(index, uids_, &reply)) return false;
  if (reply.drained) {
    NoteSkipped(number, "larger than " + std::to_string(config_.maxMessageBytes >> 20) + " MB");
    return true;
  }
  if (!reply.taggedOk || reply.firstLiteral < 0) {
    NoteSkipped(number, "the server refused to send it");
    return RefusedRunGoesOn();
  }
  refusedRun_ = 0;
  AddMessage(ImapMessageFromReply(std::move(reply.text), reply.firstLiteral,
                                  {number, std::to_string(uids_[index]), uidValidity_}));
  return true;
}

bool ImapSession::FetchAgain(const MessageHandle& handle, FetchedMessage* message) {
  if (handle.uid.empty() || handle.uid.size() > 10) return false;
  const unsigned long uid = std::stoul(handle.uid);
  if (uid == 0 || uid > UINT32_MAX) return false;
  ImapClient::FetchReply reply;
  if (!client_.FetchOne(static_cast<uint32_t>(uid), &reply)) return false;
  if (reply.drained || !reply.taggedOk || reply.firstLiteral < 0) return false;
  *message = ImapMessageFromReply(std::move(reply.text), reply.firstLiteral, handle);
  return message->complete;
}

void ImapSession::ProcessBatch() {
  {
    std::lock_guard lock(keepAliveMutex_);
    batchDone_ = false;
  }
  std::thread ticker([this] {
    const auto period = std::chrono::milliseconds(config_.keepAlivePeriodMs);
    std::unique_lock lock(keepAliveMutex_);
    while (!keepAliveStop_.wait_for(lock, period, [this] { return batchDone_; })) {
      lock.unlock();
      client_.Noop();
      lock.lock();
    }
  });
  MailboxSession::ProcessBatch();
  {
    std::lock_guard lock(keepAliveMutex_);
    batchDone_ = true;
  }
  keepAliveStop_.notify_all();
  ticker.join();
}

}  // namespace engine
