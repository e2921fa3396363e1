// The POP3 fetch: one RETR per message, with the next few RETRs sent while the reply to
// the current one is read. Each step still takes the reply of its own message, so the
// messages, their resends and the notes about them come in message order.
#include <string>

#include "mailfilter/engine/pop3/pop3_message.h"
#include "mailfilter/engine/pop3/pop3_session.h"

namespace engine {

bool Pop3Session::FetchMessage() {
  std::lock_guard lock(ExchangeMutex());
  const int number = MessageNumber();
  RetrReply reply;
  if (!TakeRetrReply(number, &reply)) return false;
  if (reply.reply == Reply::Refused) {
    NoteSkipped(number, "the server refused to send it");
    return true;
  }
  if (reply.oversized) {
    NoteSkipped(number, "larger than " + std::to_string(config_.maxMessageBytes >> 20) + " MB");
    return true;
  }
  AddMessage(Pop3MessageFromReply(std::move(reply.text), -1, {number}));
  return true;
}

// A refused RETR is sent again, up to kTries in all; its new reply comes after those of
// the RETRs already sent, which are read and kept for their own steps meanwhile.
bool Pop3Session::TakeRetrReply(int number, RetrReply* out) {
  for (;;) {
    if (auto early = retrEarly_.find(number); early != retrEarly_.end()) {
      RetrReply reply = std::move(early->second);
      retrEarly_.erase(early);
      if (reply.reply == Reply::Refused && retrTries_[number] < kTries) {
        ++retrTries_[number];
        if (!Send("RETR " + std::to_string(number) + "\r\n")) {
          EndAtOnce(LostWhy());
          return false;
        }
        retrSent_.push_back(number);
        continue;
      }
      retrTries_.erase(number);
      *out = std::move(reply);
      return true;
    }
    if (!SendRetrsAhead(number)) return false;
    if (retrSent_.empty()) return true;  // number is past the count: nothing to fetch
    const int first = retrSent_.front();
    retrSent_.pop_front();
    if (!ReadRetrReply(&retrEarly_[first])) return false;
  }
}

// number's RETR, if not sent yet, and the following ones while the window has room.
bool Pop3Session::SendRetrsAhead(int number) {
  std::string commands;
  while (nextRetr_ <= MessageCount() &&
         (nextRetr_ <= number || retrSent_.size() + retrEarly_.size() < kRetrWindow)) {
    commands += "RETR " + std::to_string(nextRetr_) + "\r\n";
    retrTries_[nextRetr_] = 1;
    retrSent_.push_back(nextRetr_++);
  }
  if (commands.empty() || Send(commands)) return true;
  EndAtOnce(LostWhy());
  return false;
}

bool Pop3Session::ReadRetrReply(RetrReply* out) {
  std::string status;
  if (ReadLine(&status) != Wire::Ok) {
    EndAtOnce(LostWhy());
    return false;
  }
  if (status.rfind("+OK", 0) != 0) {
    out->reply = Reply::Refused;
    return true;
  }
  Pop3MultiLineReader reader(std::move(status), config_.maxMessageBytes);
  if (Read(reader) != Wire::Ok) {
    EndAtOnce(LostWhy());
    return false;
  }
  out->reply = Reply::Ok;
  out->oversized = reader.Oversized();
  out->text = std::move(reader.Text());
  return true;
}

// A new login starts a new conversation: nothing sent before it is still awaited.
void Pop3Session::ForgetRetrs() {
  retrSent_.clear();
  retrEarly_.clear();
  retrTries_.clear();
  nextRetr_ = 1;
}

}  // namespace engine
