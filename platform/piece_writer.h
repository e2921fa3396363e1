// A text for a DurableFile in pieces of any length: short pieces are gathered and go out
// together, long ones go out as they are. Neither thousands of short pieces nor a copy
// of a long text then cost much.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/durable_file.h"

namespace platform {

class PieceWriter {
 public:
  explicit PieceWriter(DurableFile& file) : file_(file) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  void Write(std::string_view bytes);
  // Writes what is gathered; true when every piece reached the file.
  bool Finish();

 private:
  static constexpr size_t kGathered = 8192;

  DurableFile& file_;
  char gathered_[kGathered];
  size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace platform
