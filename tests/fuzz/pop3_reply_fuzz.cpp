// POP3 replies as a hostile server may send them, cut at every place a receive can cut
// them: the readers must end where the reply ends whatever the cuts, keep to their
// limits, and never read past the end marker.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailfilter/engine/reply_reader.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using engine::ReadState;

constexpr size_t kMaxLine = 64;
constexpr int64_t kMaxMessage = 256;

void CheckLine(const fuzzing::Pieces& pieces) {
  engine::LineReader whole(kMaxLine), cut(kMaxLine);
  size_t wholeTaken = whole.Feed(pieces.Text());
  size_t cutTaken = fuzzing::FeedInPieces(cut, pieces);
  if (whole.State() != cut.State()) abort();
  if (whole.Line().size() > kMaxLine) abort();
  if (whole.State() != ReadState::Complete) return;
  if (wholeTaken != cutTaken || whole.Line() != cut.Line()) abort();
  if (whole.Line().back() != '\n' || whole.Line().find('\n') != whole.Line().size() - 1) abort();
}

void CheckMultiLine(const fuzzing::Pieces& pieces) {
  const std::string status = "+OK 120 octets\r\n";
  engine::Pop3MultiLineReader whole(status, kMaxMessage), cut(status, kMaxMessage);
  size_t wholeTaken = whole.Feed(pieces.Text());
  size_t cutTaken = fuzzing::FeedInPieces(cut, pieces);
  if (whole.State() != cut.State() || whole.Oversized() != cut.Oversized()) abort();
  if (static_cast<int64_t>(whole.Text().size()) > kMaxMessage) abort();
  if (whole.State() != ReadState::Complete) return;
  if (wholeTaken != cutTaken || whole.Text() != cut.Text()) abort();
  // The reply ends at the first marker after the status line, never later.
  std::string all = status + std::string(pieces.Text().substr(0, wholeTaken));
  size_t first = all.find("\n.\r\n", status.size() - 1);
  if (first == std::string::npos || first + 4 != all.size()) abort();
  if (!whole.Oversized() && whole.Text() != all) abort();
  if (whole.ByteCount() != static_cast<int64_t>(all.size())) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Pieces pieces(data, size);
  CheckLine(pieces);
  CheckMultiLine(pieces);
  return 0;
}
