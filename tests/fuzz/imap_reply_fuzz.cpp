// IMAP replies as a hostile server may send them: literals of any announced size, tags
// inside literals, lines without end, cut at every place a receive can cut them. The
// reader must end at the same place whatever the cuts and keep within its limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailfilter/engine/reply_reader.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using engine::ReadState;

engine::ImapReplyLimits Limits() {
  engine::ImapReplyLimits limits;
  limits.maxLine = 80;
  limits.maxLiteral = 300;
  limits.maxText = 600;
  return limits;
}

void Check(const fuzzing::Pieces& pieces, bool stopAtContinuation) {
  const engine::ImapReplyLimits limits = Limits();
  engine::ImapReplyReader whole("A654", limits, stopAtContinuation);
  engine::ImapReplyReader cut("A654", limits, stopAtContinuation);
  size_t wholeTaken = whole.Feed(pieces.Text());
  size_t cutTaken = fuzzing::FeedInPieces(cut, pieces);
  if (whole.State() != cut.State()) abort();
  const size_t bound = limits.maxText + static_cast<size_t>(limits.maxLiteral) + limits.maxLine;
  if (whole.Text().size() > bound || cut.Text().size() > bound) abort();
  if (whole.State() != ReadState::Complete) return;
  if (wholeTaken != cutTaken || whole.Text() != cut.Text()) abort();
  if (whole.TaggedLine() != cut.TaggedLine() || whole.TaggedOk() != cut.TaggedOk()) abort();
  if (whole.FirstLiteralSize() != cut.FirstLiteralSize()) abort();
  if (whole.LiteralDrained() != cut.LiteralDrained()) abort();
  if (whole.Continuation() != cut.Continuation()) abort();
  if (!whole.Continuation() && whole.TaggedLine().rfind("A654 ", 0) != 0) abort();
  if (!whole.LiteralDrained() && whole.Text().size() > wholeTaken) abort();
}

// Responses read one at a time, as a fetch with commands sent ahead reads them: until the
// tagged line they take exactly the bytes the whole-reply reader takes, and together
// their texts are its text.
void CheckOneAtATime(const fuzzing::Pieces& pieces) {
  const engine::ImapReplyLimits limits = Limits();
  engine::ImapReplyReader whole("A654", limits);
  const std::string_view text = pieces.Text();
  const size_t wholeTaken = whole.Feed(text);
  if (whole.State() != ReadState::Complete || whole.LiteralDrained()) return;
  std::string joined;
  size_t taken = 0;
  for (;;) {
    engine::ImapReplyReader one = engine::ImapReplyReader::OneResponse("A654", limits);
    taken += one.Feed(text.substr(taken));
    if (one.State() != ReadState::Complete) return;  // a limit of one response, not the reply's
    joined += one.Text();
    if (!one.TaggedLine().empty()) break;
    if (taken >= text.size()) abort();  // the whole reader found its tagged line
  }
  if (taken != wholeTaken || joined != whole.Text()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces pieces(data, size);
  Check(pieces, false);
  Check(pieces, true);
  CheckOneAtATime(pieces);
  engine::AnnouncedLiteral(pieces.Text());
  return 0;
}
