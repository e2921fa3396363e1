// A fetched message is whatever the server sent: every cut of the parser must stay
// inside the text, and the fields must keep the relations the classification relies on.
// The decoded reading of the same bytes must come back (bounded, in UTF-8) whatever they
// hold, and so must the display decoding of the fields the history keeps.
#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailfilter/engine/imap/imap_message.h"
#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/mime/decoded_reading.h"
#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/engine/pop3/pop3_message.h"

namespace {

void CheckUtf8(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) abort();
}

void CheckDecodedReading(const std::string& text) {
  const mime::ReadingLimits limits;
  const mime::DecodedReading reading = mime::ReadDecoded(text, limits);
  CheckUtf8(reading.subject);
  size_t textBytes = 0;
  for (const std::string& part : reading.texts) {
    CheckUtf8(part);
    textBytes += part.size();
  }
  if (textBytes > limits.maxTextBytes) abort();
  for (const std::string& extension : reading.extensions) {
    if (extension.empty() || extension.find('.') != std::string::npos) abort();
    for (char c : extension)
      if (c >= 'A' && c <= 'Z') abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // As POP3 hands it over (size from the first line) and as IMAP does (literal size).
  for (bool imap : {false, true}) {
    const int64_t literal = imap ? static_cast<int64_t>(size) : -1;
    const engine::FetchedMessage message = imap ? engine::ImapMessageFromReply(text, literal, {1})
                                                : engine::Pop3MessageFromReply(text, literal, {1});
    // Whatever the reply, the message and its frame give it back byte for byte.
    if (engine::ReceivedReply(message) != text) abort();
    engine::MessageSummary summary;
    summary.Read(message);
    summary.Parse();
    if (summary.Date().size() > 16) abort();
    if (summary.Sender().find(summary.Domain()) == std::string::npos) abort();
    if (literal >= 0 && summary.Size() != literal) abort();
    const std::string expected =
        summary.Sender() + summary.Subject() + std::to_string(summary.Size()) + summary.Date();
    if (summary.MakeRepeatKey() != expected) abort();
    if (literal < 0) {
      CheckUtf8(mime::DisplayHeader(summary.Sender()));
      CheckUtf8(mime::DisplayHeader(summary.Subject()));
      CheckUtf8(mime::DisplayBody(summary.Body()));
    }
  }
  CheckDecodedReading(text);
  return 0;
}
