#include "mailfilter/engine/batch_prepass.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "mailfilter/engine/decoded_judgement.h"
#include "mailfilter/engine/message_summary.h"
#include "mailfilter/store/history_file_format.h"

namespace engine {
namespace {

// Fewer messages than this per thread are not worth a thread of their own.
constexpr size_t kMessagesPerThread = 16;
constexpr unsigned kMaxThreads = 8;

PreparedMessage Prepare(const FetchedMessage& fetched, const PrepareOptions& options) {
  MessageSummary message;
  message.Read(fetched);
  message.Parse();
  PreparedMessage prepared;
  prepared.repeatKey = message.MakeRepeatKey();
  prepared.fields = MessageFields{message.Sender(),  message.Domain(), {},
                                  message.Subject(), message.Size(),   message.Attachments()};
  if (options.spam && options.spamWeights)
    prepared.spamScore =
        options.spam->Score(*options.spamWeights, message.Body(), message.Subject());
  prepared.date = message.Date();
  // The record keeps only the start of the body: no more of it is copied, so that a
  // stretch of large messages holds no more than it will keep.
  if (options.keepBody) prepared.body = store::history_format::CapBody(message.Body());
  if (options.decodedReading) {
    std::string reply;
    AddDecodedReading(MessageTextOf(fetched, &reply), message.Body(), message.Subject(), options,
                      prepared);
  }
  return prepared;
}

}  // namespace

std::vector<PreparedMessage> PrepareMessages(const std::vector<FetchedMessage>& messages,
                                             size_t first, size_t count,
                                             const PrepareOptions& options) {
  count = std::min(count, first < messages.size() ? messages.size() - first : 0);
  std::vector<const FetchedMessage*> stretch;
  stretch.reserve(count);
  for (size_t i = 0; i < count; ++i) stretch.push_back(&messages[first + i]);
  return PrepareMessages(stretch, options);
}

std::vector<PreparedMessage> PrepareMessages(const std::vector<const FetchedMessage*>& messages,
                                             const PrepareOptions& options) {
  const size_t count = messages.size();
  std::vector<PreparedMessage> prepared(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      if (!messages[i]->spooled) {
        prepared[i] = Prepare(*messages[i], options);
        continue;
      }
      // Read back here, on the thread that reads it: the text comes and goes on this
      // thread's own heap instead of leaving holes among the batch's lasting pieces.
      FetchedMessage whole;
      WithText(*messages[i], &whole);
      prepared[i] = Prepare(whole, options);
    }
  };
  // The processor count is read from a file on each asking; the download's workers call
  // this once per message.
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = static_cast<unsigned>(
      std::min<size_t>({cores, kMaxThreads, std::max<size_t>(1, count / kMessagesPerThread)}));
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are (this one at least) do the rest.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return prepared;
}

}  // namespace engine
