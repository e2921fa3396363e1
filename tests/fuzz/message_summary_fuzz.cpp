// A fetched message is whatever the server sent: every cut of the parser must stay
// inside the text, and the fields must keep the relations the classification relies on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mailfilter/engine/message_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // As POP3 hands it over (size from the first line) and as IMAP does (literal size).
  for (int64_t literal : {int64_t{-1}, static_cast<int64_t>(size)}) {
    engine::MessageSummary summary;
    summary.SetRaw(text, literal);
    summary.Parse();
    if (summary.Date().size() > 16) abort();
    if (summary.Sender().find(summary.Domain()) == std::string::npos) abort();
    if (literal >= 0 && summary.Size() != literal) abort();
    const std::string expected =
        summary.Sender() + summary.Subject() + std::to_string(summary.Size()) + summary.Date();
    if (summary.MakeRepeatKey() != expected) abort();
  }
  return 0;
}
