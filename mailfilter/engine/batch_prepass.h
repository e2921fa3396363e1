// What judging a message needs from the message alone: its fields, its repeat key and its
// spam score. The batch works these out for a stretch of messages at a time on several
// threads, ahead of the judgement proper, which stays one message after another in fetch
// order (the sender lists grow as it goes, and the person may be asked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mailfilter/engine/batch.h"
#include "mailfilter/engine/classifier.h"
#include "platform/spool_file.h"

namespace engine {

struct PreparedMessage {
  MessageFields fields;              // without the body
  std::optional<int64_t> spamScore;  // when there are spam words to score
  std::string date;
  std::string body;  // the start the history record keeps; empty when not asked for
  // Where the body waits instead, when it was prepared while the download went on and put
  // in a spool (batch_prepass_ahead.h).
  platform::SpoolPiece bodyPiece;
  std::string repeatKey;
  // The decoded reading's extensions of the parts' file names (see Classify).
  std::vector<std::string> partExtensions;
};

struct PrepareOptions {
  const SpamMatcher* spam = nullptr;  // with spamWeights: the score is worked out
  const std::vector<int32_t>* spamWeights = nullptr;
  bool keepBody = true;
  // Also read each message decoded (MIME, charsets, HTML): the stronger spam score of
  // the two readings counts, and the parts' file names join the attachment tests.
  bool decodedReading = false;
  int64_t spamTotal = 0;  // which of two scores is stronger depends on its sign
};

// messages[first, first + count), prepared in order. Parses exactly as MessageSummary does
// and scores exactly as the classification would.
std::vector<PreparedMessage> PrepareMessages(const std::vector<FetchedMessage>& messages,
                                             size_t first, size_t count,
                                             const PrepareOptions& options);
// The same for the messages pointed at, in order. A text in the session's spool is read
// back for its message alone.
std::vector<PreparedMessage> PrepareMessages(const std::vector<const FetchedMessage*>& messages,
                                             const PrepareOptions& options);

}  // namespace engine
