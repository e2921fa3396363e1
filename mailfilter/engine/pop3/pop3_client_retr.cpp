// The POP3 fetch: one RETR per message, with the next few RETRs sent while the reply to
// the current one is read. Each step still takes the reply of its own message, so the
// messages, their resends and the notes about them come in message order.
#include <algorithm>
#include <cstdint>
#include <string>

#include "mailfilter/engine/pop3/pop3_client.h"

namespace engine {

bool Pop3Client::Retr(int number, int last, RetrReply* out) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  return TakeRetrReply(number, last, out);
}

// A refused RETR is sent again, up to kTries in all; its new reply comes after those of
// the RETRs already sent, which are read and kept for their own steps meanwhile.
bool Pop3Client::TakeRetrReply(int number, int last, RetrReply* out) {
  for (;;) {
    if (auto early = retrEarly_.find(number); early != retrEarly_.end()) {
      RetrReply reply = std::move(early->second);
      retrEarly_.erase(early);
      if (reply.reply == Reply::Refused && retrTries_[number] < kTries) {
        ++retrTries_[number];
        if (!conversation_.Send("RETR " + std::to_string(number) + "\r\n")) {
          conversation_.EndAtOnce(conversation_.LostWhy());
          return false;
        }
        retrSent_.push_back(number);
        continue;
      }
      retrTries_.erase(number);
      *out = std::move(reply);
      return true;
    }
    if (!SendRetrsAhead(number, last)) return false;
    if (retrSent_.empty()) return true;  // number is past the count: nothing to fetch
    const int first = retrSent_.front();
    retrSent_.pop_front();
    if (!ReadRetrReply(&retrEarly_[first])) return false;
  }
}

size_t Pop3Client::RetrsAhead() const {
  if (lastRetrBytes_ == 0) return kRetrWindow;
  return std::clamp(kBytesAhead / lastRetrBytes_, kRetrWindow, kRetrWindowMost);
}

// number's RETR, if not sent yet, and the following ones while the window has room. The
// window is topped up once half of it has been answered: one write for several RETRs,
// rather than one per message.
bool Pop3Client::SendRetrsAhead(int number, int last) {
  const size_t window = Window(RetrsAhead());
  if (nextRetr_ > number && retrSent_.size() + retrEarly_.size() > window / 2) return true;
  std::string commands;
  while (nextRetr_ <= last &&
         (nextRetr_ <= number || retrSent_.size() + retrEarly_.size() < window)) {
    if (wanted_ && !wanted_(nextRetr_) && nextRetr_ != number) {
      ++nextRetr_;  // judged from what was remembered: its text is not fetched
      continue;
    }
    commands += "RETR " + std::to_string(nextRetr_) + "\r\n";
    retrTries_[nextRetr_] = 1;
    retrSent_.push_back(nextRetr_++);
  }
  if (commands.empty() || conversation_.Send(commands)) return true;
  conversation_.EndAtOnce(conversation_.LostWhy());
  return false;
}

bool Pop3Client::ReadRetrReply(RetrReply* out) {
  Conversation& c = conversation_;
  std::string status;
  if (c.ReadLine(&status) != Conversation::Wire::Ok) {
    c.EndAtOnce(c.LostWhy());
    return false;
  }
  if (status.rfind("+OK", 0) != 0) {
    out->reply = Reply::Refused;
    return true;
  }
  Pop3MultiLineReader reader(std::move(status), c.Config().maxMessageBytes);
  if (c.Read(reader, c.MessageDeadline()) != Conversation::Wire::Ok) {
    c.EndAtOnce(c.LostWhy());
    return false;
  }
  out->reply = Reply::Ok;
  lastRetrBytes_ = static_cast<size_t>(std::max<int64_t>(reader.ByteCount(), 1));
  out->oversized = reader.Oversized();
  out->text = std::move(reader.Text());
  return true;
}

bool Pop3Client::RetrOne(int number, RetrReply* out) {
  std::lock_guard lock(conversation_.ExchangeMutex());
  if (!conversation_.Send("RETR " + std::to_string(number) + "\r\n")) {
    conversation_.EndAtOnce(conversation_.LostWhy());
    return false;
  }
  return ReadRetrReply(out);
}

// A new login starts a new conversation: nothing sent before it is still awaited.
void Pop3Client::ForgetRetrs() {
  wanted_ = nullptr;
  offered_ = {};
  retrSent_.clear();
  retrEarly_.clear();
  retrTries_.clear();
  nextRetr_ = 1;
  lastRetrBytes_ = 0;
}

}  // namespace engine
