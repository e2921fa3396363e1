#include "mailfilter/engine/decoded_judgement.h"

#include <optional>

#include "mailfilter/engine/mime/decoded_reading.h"
#include "mailfilter/engine/quarantine_gate.h"

namespace engine {

std::string MessageTextOf(const FetchedMessage& fetched) {
  std::optional<std::string> text = MessageOf(fetched);
  return text ? std::move(*text) : fetched.raw;
}

void AddDecodedReading(std::string_view messageText, const PrepareOptions& options,
                       PreparedMessage& prepared) {
  mime::DecodedReading reading = mime::ReadDecoded(messageText);
  prepared.partExtensions = std::move(reading.extensions);
  if (!prepared.spamScore || !options.spam || !options.spamWeights) return;
  const int64_t decoded =
      options.spam->ScoreTexts(*options.spamWeights, reading.texts, reading.subject);
  prepared.spamScore = StrongerSpamScore(*prepared.spamScore, decoded, options.spamTotal);
}

}  // namespace engine
