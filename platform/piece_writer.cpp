#include "platform/piece_writer.h"

#include <cstring>

namespace platform {

void PieceWriter::Write(std::string_view bytes) {
  if (bytes.size() > kGathered - size_) {
    ok_ = file_.Write(std::string_view(gathered_, size_)) && ok_;
    size_ = 0;
  }
  if (bytes.size() >= kGathered) {
    ok_ = file_.Write(bytes) && ok_;
    return;
  }
  if (!bytes.empty()) std::memcpy(gathered_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

bool PieceWriter::Finish() {
  ok_ = file_.Write(std::string_view(gathered_, size_)) && ok_;
  size_ = 0;
  return ok_;
}

}  // namespace platform
