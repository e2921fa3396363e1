#include "mailfilter/engine/decoded_judgement.h"

#include <string.h>

#include <algorithm>
#include <optional>

#include "mailfilter/engine/mime/decoded_reading.h"

namespace engine {

std::string_view MessageTextOf(const FetchedMessage& fetched, std::string* reply) {
  if (fetched.complete) return fetched.text;
  *reply = ReceivedReply(fetched);
  return *reply;
}

namespace {

// Whether the decoded score cannot come out above the literal one, so that working it out
// can be saved: nothing was decoded (the one text is bytes of the literal body, the
// subject is the literal subject), no word weighs less than nothing and the total is
// positive. Leftmost non-overlapping matching finds the most matches a word can have in a
// text, so a stretch of the body never holds more of them than the body does.
bool CannotOutscore(const mime::DecodedReading& reading, std::string_view literalBody,
                    std::string_view literalSubject, const PrepareOptions& options) {
  if (options.spamTotal <= 0 || reading.subject != literalSubject || reading.texts.size() > 1)
    return false;
  if (std::any_of(options.spamWeights->begin(), options.spamWeights->end(),
                  [](int32_t weight) { return weight < 0; }))
    return false;
  if (reading.texts.empty()) return true;
  const std::string& text = reading.texts.front();
  // memmem is linear in the lengths (two-way search), whatever the bytes.
  return reading.verbatim.front() &&
         memmem(literalBody.data(), literalBody.size(), text.data(), text.size()) != nullptr;
}

}  // namespace

void AddDecodedReading(std::string_view messageText, std::string_view literalBody,
                       std::string_view literalSubject, const PrepareOptions& options,
                       PreparedMessage& prepared) {
  mime::DecodedReading reading = mime::ReadDecoded(messageText);
  prepared.partExtensions = std::move(reading.extensions);
  if (!prepared.spamScore || !options.spam || !options.spamWeights) return;
  if (CannotOutscore(reading, literalBody, literalSubject, options)) return;
  const int64_t decoded =
      options.spam->ScoreTexts(*options.spamWeights, reading.texts, reading.subject);
  prepared.spamScore = StrongerSpamScore(*prepared.spamScore, decoded, options.spamTotal);
}

}  // namespace engine
