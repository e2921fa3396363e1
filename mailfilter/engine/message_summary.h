// One fetched message cut into the fields the classification and the history need.
//
// The cuts are plain case-sensitive substring searches at fixed offsets into the reply as
// the session received it, first reply line included; there is no MIME decoding. Every
// search that finds nothing leaves its field empty, and no cut reads outside the text.
// The size is the message's, as its protocol defines it.
#pragma once

#include <cstdint>
#include <string>

#include "mailfilter/engine/fetched_message.h"

namespace engine {

class MessageSummary {
 public:
  // The reply message came in and its size.
  void Read(const FetchedMessage& message);
  // The same from a reply as received and the size its protocol gives.
  void SetRaw(std::string received, int64_t size);
  void Parse();

  const std::string& Sender() const { return sender_; }
  const std::string& Date() const { return date_; }
  const std::string& Body() const { return body_; }
  const std::string& Subject() const { return subject_; }
  const std::string& Attachments() const { return attachments_; }
  const std::string& Domain() const { return domain_; }
  int64_t Size() const { return size_; }

  // Sender + Subject + Size in decimal + Date, without separators.
  const std::string& MakeRepeatKey();

 private:
  void ParseSender(size_t from);
  void ParseSubject(size_t from);
  void ParseDate();
  void ParseBody();
  void ParseAttachments();

  std::string repeatKey_;
  std::string sender_;
  std::string date_;
  std::string body_;
  std::string subject_;
  std::string attachments_;
  std::string domain_;
  int64_t size_ = 0;
  std::string raw_;
};

}  // namespace engine
