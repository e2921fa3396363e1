#include "mailfilter/engine/decoded_judgement.h"

#include "mailfilter/engine/mime/decoded_reading.h"

namespace engine {

std::string MessageTextOf(const FetchedMessage& fetched) {
  return fetched.complete ? fetched.text : ReceivedReply(fetched);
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
