#include "mailfilter/engine/classifier.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "mailfilter/engine/new_sender.h"
#include "mailfilter/store/filter_settings.h"
#include "platform/ascii_case.h"

namespace engine {
namespace {

constexpr size_t kExtensionLength = 3;

Judgement Delete(const char* reason) { return Judgement{kDelete, reason}; }

// Walks the three-character extensions of attachments; true when one is forbidden.
template <typename Forbidden>
bool AnyExtension(const std::string& attachments, Forbidden forbidden) {
  for (size_t at = 0; at < attachments.size(); at += kExtensionLength) {
    if (forbidden(std::string_view(attachments).substr(at, kExtensionLength))) return true;
  }
  return false;
}

bool IsProgram(std::string_view extension) { return extension == "exe" || extension == "scr"; }

bool IsListed(std::string_view extension, const std::vector<std::string>* list) {
  return list && std::find(list->begin(), list->end(), extension) != list->end();
}

// The decoded reading's extensions, of any length, compared without regard to case.
bool AnyPartExtension(const std::vector<std::string>& extensions,
                      const std::vector<std::string>& forbidden) {
  for (const std::string& extension : extensions)
    for (const std::string& entry : forbidden)
      if (platform::EqualsIgnoringCase(extension, entry)) return true;
  return false;
}

const std::vector<std::string> kProgramExtensions = {"exe", "scr"};
const std::vector<std::string> kNoExtensions;

bool ReachesThreshold(const MessageFields& message, const ClassifyContext& context,
                      const std::optional<int64_t>& knownScore) {
  if (!context.spam || !context.spamWeights) return false;
  int64_t score = knownScore
                      ? *knownScore
                      : context.spam->Score(*context.spamWeights, message.body, message.subject);
  return ReachesSpamDegree(score, context.spamTotal, SpamThreshold(context.securityLevel));
}

bool IsBlocked(const MessageFields& message, const ClassifyContext& context) {
  return context.senders &&
         context.senders->Matches(store::SenderList::Blocked, message.sender, message.domain);
}

bool IsFriend(const MessageFields& message, const ClassifyContext& context) {
  return context.senders &&
         context.senders->Matches(store::SenderList::Friends, message.sender, message.domain);
}

Judgement ClassifyVeryHigh(const MessageFields& message, const ClassifyContext& context,
                           const std::optional<int64_t>& knownScore,
                           const std::vector<std::string>& partExtensions) {
  if (!IsFriend(message, context)) return Delete(kReasonNotFriend);
  auto listed = [&](std::string_view e) { return IsListed(e, context.extensionList); };
  if (AnyExtension(message.attachments, listed) ||
      AnyPartExtension(partExtensions,
                       context.extensionList ? *context.extensionList : kNoExtensions))
    return Delete(kReasonListedExtension);
  if (ReachesThreshold(message, context, knownScore)) return Delete(kReasonSpamDegree);
  if (message.size > context.sizeLimitOctets) return Delete(kReasonTooLarge);
  return {};
}

Judgement ClassifyLower(const MessageFields& message, const ClassifyContext& context,
                        const std::optional<int64_t>& knownScore,
                        const std::vector<std::string>& partExtensions) {
  if (!IsFriend(message, context)) {
    int result = context.newSender ? context.newSender(message.sender, message.domain) : kIgnored;
    // Nobody could be asked: the message waits at the server for a run that can ask.
    if (result == kUndecided) return {};
    if (result != kNowFriend) return Delete(kReasonNotFriend);
  }
  bool veryLow = context.securityLevel < store::kLow || context.securityLevel > store::kVeryHigh;
  if (!veryLow && (AnyExtension(message.attachments, IsProgram) ||
                   AnyPartExtension(partExtensions, kProgramExtensions))) {
    return Delete(kReasonProgramAttachment);
  }
  if (ReachesThreshold(message, context, knownScore)) return Delete(kReasonSpamDegree);
  return {};
}

}  // namespace

MessageFields MessageFields::Of(const MessageSummary& message) {
  return MessageFields{message.Sender(),  message.Domain(), message.Body(),
                       message.Subject(), message.Size(),   message.Attachments()};
}

int SpamThreshold(int32_t securityLevel) {
  switch (securityLevel) {
    case store::kVeryHigh:
      return 20;
    case store::kHigh:
      return 40;
    case store::kNormal:
      return 60;
    case store::kLow:
      return 80;
    default:
      return 100;
  }
}

namespace {

Judgement ClassifyWith(const MessageFields& message, const ClassifyContext& context,
                       const std::optional<int64_t>& knownScore,
                       const std::vector<std::string>& partExtensions) {
  if (IsBlocked(message, context)) return Delete(kReasonBlocked);
  if (context.securityLevel == store::kVeryHigh)
    return ClassifyVeryHigh(message, context, knownScore, partExtensions);
  return ClassifyLower(message, context, knownScore, partExtensions);
}

}  // namespace

Judgement Classify(const MessageFields& message, const ClassifyContext& context) {
  return ClassifyWith(message, context, std::nullopt, kNoExtensions);
}

Judgement Classify(const MessageFields& message, const ClassifyContext& context,
                   int64_t knownSpamScore) {
  return ClassifyWith(message, context, knownSpamScore, kNoExtensions);
}

Judgement Classify(const MessageFields& message, const ClassifyContext& context,
                   const std::optional<int64_t>& knownSpamScore,
                   const std::vector<std::string>& partExtensions) {
  return ClassifyWith(message, context, knownSpamScore, partExtensions);
}

}  // namespace engine
