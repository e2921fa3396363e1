#include "mailfilter/engine/imap/imap_session.h"

#include <chrono>
#include <thread>

#include "mailfilter/engine/imap/imap_message.h"

namespace engine {

ImapSession::~ImapSession() { WaitUntilFinished(); }

bool ImapSession::LoginAndCount() {
  client_.ForgetFetches();
  if (client_.LogIn() != LoginResult::Ok) return false;
  int count = -1;
  if (client_.SelectInbox(&count) == ImapClient::Reply::Lost) return false;
  if (count < 0) {
    client_.Close();
    SetStatus("Connection fail for unknown reasons");
    MarkFailed();
    return true;
  }
  SetMessageCount(count);
  if (count == 0) {
    client_.Close();
    SetStatus("No new mails");
    return true;
  }
  return FetchMessage();
}

bool ImapSession::FetchMessage() {
  std::lock_guard lock(ExchangeMutex());
  const int number = MessageNumber();
  ImapClient::FetchReply reply;
  if (!client_.Fetch(number, MessageCount(), &reply)) return false;
  if (reply.drained) {
    NoteSkipped(number, "larger than " + std::to_string(config_.maxMessageBytes >> 20) + " MB");
    return true;
  }
  if (!reply.taggedOk || reply.firstLiteral < 0) {
    NoteSkipped(number, "the server refused to send it");
    return true;
  }
  AddMessage(ImapMessageFromReply(std::move(reply.text), reply.firstLiteral, {number}));
  return true;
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
