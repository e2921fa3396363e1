#include "mailfilter/engine/pop3/pop3_session.h"

#include "mailfilter/engine/pop3/pop3_message.h"

namespace engine {

Pop3Session::~Pop3Session() { WaitUntilFinished(); }

bool Pop3Session::LoginAndCount() {
  client_.ForgetRetrs();
  uids_.clear();
  endedByCount_ = false;
  if (client_.LogIn() != LoginResult::Ok) return false;
  // While the server prepares the mailbox and its listing.
  StartReadingRemembered();
  // What the server offers decides whether commands may be sent ahead of their replies.
  if (client_.Capa() == Reply::Lost) return false;
  // A server with UTF8 (RFC 6856) sends a message with raw UTF-8 headers to a client that
  // did not ask only as a stand-in; the filter would judge the stand-in.
  if (client_.Offered().utf8 && client_.Command("UTF8\r\n") == Reply::Lost) return false;
  int count = 0;
  Reply reply = client_.Stat(&count);
  // A lost connection ends the session without Quit: POP3 deletes nothing without it.
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Ok) SetMessageCount(count);
  // Each message's lasting name, for the handle; a refused UIDL leaves the numbers alone.
  if (reply == Reply::Ok && MessageCount() > 0 && client_.Offered().uidl &&
      client_.Uidl(&uids_) == Reply::Lost)
    return false;
  if (reply == Reply::Refused || MessageCount() == 0) {
    client_.Quit();
    endedByCount_ = true;
    SetStatus("No new mails");
    return true;
  }
  if (uids_.size() == static_cast<size_t>(MessageCount())) {
    std::vector<MessageHandle> handles;
    handles.reserve(uids_.size());
    for (const auto& [number, uid] : uids_) handles.emplace_back(number, uid);
    SetListing(std::move(handles));
    client_.SetWanted([this](int number) { return WantsText(number); });
  }
  return !WantsText(1) || FetchMessage();
}

bool Pop3Session::FetchAgain(const MessageHandle& handle, FetchedMessage* message) {
  Pop3Client::RetrReply reply;
  if (!client_.RetrOne(handle.sequence, &reply)) return false;
  if (reply.reply != Reply::Ok || reply.oversized) return false;
  *message = Pop3MessageFromReply(std::move(reply.text), -1, handle);
  return message->complete;
}

// Every message has its handle by now: the listing has served its turn.
void Pop3Session::ProcessBatch() {
  std::map<int, std::string>().swap(uids_);
  MailboxSession::ProcessBatch();
}

bool Pop3Session::FetchMessage() {
  std::lock_guard lock(ExchangeMutex());
  const int number = MessageNumber();
  Pop3Client::RetrReply reply;
  if (!client_.Retr(number, MessageCount(), &reply)) return false;
  if (reply.reply == Reply::Refused) {
    NoteSkipped(number, "the server refused to send it");
    return RefusedRunGoesOn();
  }
  refusedRun_ = 0;
  if (reply.oversized) {
    NoteSkipped(number, "larger than " + std::to_string(config_.maxMessageBytes >> 20) + " MB");
    return true;
  }
  const auto uid = uids_.find(number);
  AddMessage(Pop3MessageFromReply(std::move(reply.text), -1,
                                  {number, uid == uids_.end() ? std::string() : uid->second, 0}));
  return true;
}

}  // namespace engine
