// What the decoded reading adds to a message's judgement: the stronger of the literal
// and the decoded spam score, and the extensions of its parts' file names. Everything the
// literal reading deletes is still deleted; encoded advertising is deleted as well.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/spam_score.h"

namespace engine {

// The message text of fetched, or the reply it came in (made in *reply) when that did not
// hold all of it.
std::string_view MessageTextOf(const FetchedMessage& fetched, std::string* reply);

// Reads messageText decoded and folds the result into prepared: partExtensions
// gets the extensions, and spamScore (when there is one) becomes the stronger of itself
// and the decoded score with the same words and weights. literalBody and literalSubject
// are the literal reading's, which spamScore was worked out from.
void AddDecodedReading(std::string_view messageText, std::string_view literalBody,
                       std::string_view literalSubject, const PrepareOptions& options,
                       PreparedMessage& prepared);

}  // namespace engine
