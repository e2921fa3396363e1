// A private folder for the fuzz targets whose code under test reads files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzing {

// Made once per process under TMPDIR (or /tmp) and removed at exit.
const std::string& ScratchFolder();
// Replaces the file name in the scratch folder with bytes; returns its path.
std::string WriteScratch(const std::string& name, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string ReadWhole(const std::string& path);

// Cuts the input into pieces whose sizes come from the input itself, so the fuzzer
// also explores where receives split a reply.
class Pieces {
 public:
  Pieces(const uint8_t* data, size_t size);
  // The bytes to feed, after the leading size byte.
  std::string_view Text() const { return text_; }
  // The size of piece n (1 to 16).
  size_t SizeOf(size_t n) const;

 private:
  std::string_view text_;
  uint8_t seed_ = 0;
};

// Feeds a reply reader the pieces until it needs no more; returns the bytes it took.
// A reader that claims more than a piece, or leaves part of one while still asking for
// more, is a finding.
template <typename Reader>
size_t FeedInPieces(Reader& reader, const Pieces& pieces) {
  using State = decltype(reader.State());
  std::string_view text = pieces.Text();
  size_t taken = 0;
  for (size_t n = 0; taken < text.size() && reader.State() == State::NeedMore; ++n) {
    std::string_view piece = text.substr(taken, pieces.SizeOf(n));
    size_t used = reader.Feed(piece);
    if (used > piece.size()) abort();
    taken += used;
    if (used < piece.size() && reader.State() == State::NeedMore) abort();
  }
  return taken;
}

}  // namespace fuzzing
