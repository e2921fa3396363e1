// The verdict rules of the five security levels.
//
// Each level is a fixed sequence of tests; the first that fails gives verdict delete with
// its reason id, and a message that passes all of them is kept with no reason:
//
//   level       blocked  not a friend          attachment        spam degree  size
//   Very High   23003    23004 (never asked)   extensionList 23005  >= 20     > limit 23007
//   High        23003    new sender, 23004     exe/scr 23008        >= 40
//   Normal      23003    new sender, 23004     exe/scr 23008        >= 60
//   Low         23003    new sender, 23004     exe/scr 23008        >= 80
//   Very Low    23003    new sender, 23004     -                    >= 100
//
// Any other level number is treated as Very Low.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/spam_score.h"
#include "mailfilter/store/sender_rules.h"

namespace engine {

// Reason ids, written into the history as decimal text.
inline constexpr char kReasonBlocked[] = "23003";
inline constexpr char kReasonNotFriend[] = "23004";
inline constexpr char kReasonListedExtension[] = "23005";
inline constexpr char kReasonSpamDegree[] = "23006";
inline constexpr char kReasonTooLarge[] = "23007";
inline constexpr char kReasonProgramAttachment[] = "23008";

struct Judgement {
  uint8_t verdict = kKeep;
  std::string reason;  // empty when kept
};

// The parts of a message the rules look at.
struct MessageFields {
  std::string sender;
  std::string domain;
  std::string body;
  std::string subject;
  int64_t size = 0;
  std::string attachments;  // three-character extensions, concatenated

  static MessageFields Of(const MessageSummary& message);
};

// Everything a classification reads besides the message itself.
struct ClassifyContext {
  int32_t securityLevel = 4;
  int64_t sizeLimitOctets = 0;                              // Very High's size test
  const std::vector<std::string>* extensionList = nullptr;  // Very High's attachment test
  const store::SenderRules* senders = nullptr;
  const SpamMatcher* spam = nullptr;  // built for spamWeights' expressions
  const std::vector<int32_t>* spamWeights = nullptr;
  int64_t spamTotal = 0;
  // HandleNewSender, bound to its context: kNowFriend, kNotFriend, kIgnored or kUndecided.
  std::function<int(const std::string& sender, const std::string& domain)> newSender;
};

// The spam degree threshold of a level.
int SpamThreshold(int32_t securityLevel);

Judgement Classify(const MessageFields& message, const ClassifyContext& context);
// The same with the spam score of the message's body and subject worked out beforehand
// (the batch does so for many messages at once); message.body is then not read.
Judgement Classify(const MessageFields& message, const ClassifyContext& context,
                   int64_t knownSpamScore);
// Either of the above, and partExtensions (the decoded reading's extensions of the parts'
// file names, in lower case) tested beside message.attachments without regard to case.
Judgement Classify(const MessageFields& message, const ClassifyContext& context,
                   const std::optional<int64_t>& knownSpamScore,
                   const std::vector<std::string>& partExtensions);

}  // namespace engine
