#include "mailfilter/engine/pop3/pop3_session.h"

#include <string>
#include <vector>

#include "mailfilter/engine/pop3/pop3_message.h"

namespace engine {

Pop3Session::~Pop3Session() { WaitUntilFinished(); }

bool Pop3Session::LoginAndCount() {
  client_.ForgetRetrs();
  uids_.clear();
  endedByCount_ = false;
  StartReadingRemembered();  // while the server greets, logs in and lists
  if (client_.LogIn() != LoginResult::Ok) return false;
  // What the server offers after the login decides whether commands may be sent ahead of
  // their replies.
  const Reply capa = client_.Capa();
  if (capa == Reply::Lost) return false;
  int count = 0;
  Reply reply = client_.Stat(&count);
  // A lost connection ends the session without Quit: POP3 deletes nothing without it.
  if (reply == Reply::Lost) return false;
  if (reply == Reply::Ok) SetMessageCount(count);
  // Each message's lasting name, for the handle. A server that refused CAPA is an RFC 1939
  // server, and UIDL is one of that RFC's optional commands: it is asked all the same, and a
  // refusal leaves the numbers alone.
  const bool askUidl = client_.Offered().uidl || capa == Reply::Refused;
  if (reply == Reply::Ok && MessageCount() > 0 && askUidl && client_.Uidl(&uids_) == Reply::Lost)
    return false;
  if (reply == Reply::Refused || MessageCount() == 0) {
    client_.Quit();
    endedByCount_ = true;
    SetStatus("No new mails");
    return true;
  }
  // The listing goes to the plan even where names are missing: the session then judges
  // the old way and its status says why.
  std::vector<MessageHandle> handles;
  handles.reserve(static_cast<size_t>(MessageCount()));
  bool named = true;
  for (int number = 1; number <= MessageCount(); ++number) {
    const auto uid = uids_.find(number);
    named = named && uid != uids_.end();
    handles.emplace_back(number, uid == uids_.end() ? std::string() : uid->second);
  }
  SetListing(std::move(handles));
  // The plan holds every message's name now: one copy fewer of each while the mailbox is
  // downloaded, and the fetched messages go without theirs until the batch.
  if (Planned()) std::map<int, std::string>().swap(uids_);
  if (named) client_.SetWanted([this](int number) { return WantsText(number); });
  return !WantsText(1) || (ReadyToRead() && FetchMessage());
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
