// One fetched message cut into the fields the classification and the history need.
//
// The cuts are plain case-sensitive substring searches at fixed offsets into the text as
// the session received it, first reply line included; there is no MIME decoding. Every
// search that finds nothing leaves its field empty, and no cut reads outside the text.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class MessageSummary {
 public:
  // literalSize >= 0 is the octet count of an IMAP literal: it becomes Size, because the
  // untagged FETCH line carries the message number where a POP3 "+OK" line has the size.
  void SetRaw(std::string text, int64_t literalSize = -1);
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
  void ParseSize();
  int64_t ReceivedOctets() const;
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
  int64_t literalSize_ = -1;
  bool pop3Reply_ = false;  // raw began with "+OK": a POP3 RETR reply
  std::string raw_;
};

}  // namespace engine
