#include "mailfilter/engine/text_spool.h"

#include <algorithm>

namespace engine {

void TextSpool::Keep(std::string* text, platform::SpoolPiece* piece) {
  if (held_ + text->size() <= budget_ || folder_.empty() || unavailable_) {
    held_ += text->size();
    return;
  }
  if (!file_) file_ = platform::SpoolFile::Create(folder_);
  if (!file_) {
    unavailable_ = true;
    held_ += text->size();
    return;
  }
  if (!platform::SpoolFile::Append(file_, *text, piece)) {
    // A full disk: this text and the ones after it stay in memory.
    *piece = {};
    unavailable_ = true;
    held_ += text->size();
    return;
  }
  std::string().swap(*text);
}

bool TextSpool::MoveToFile(std::string* text, platform::SpoolPiece* piece) {
  if (!file_ || unavailable_) return false;
  if (!platform::SpoolFile::Append(file_, *text, piece)) {
    *piece = {};
    unavailable_ = true;  // a full disk: what is in memory stays there
    return false;
  }
  held_ -= std::min(held_, text->size());
  std::string().swap(*text);
  return true;
}

bool TextSpool::KeepRightAfter(std::string_view bytes, const platform::SpoolPiece& before) {
  if (!file_ || before.file != file_ || file_->Size() != before.offset + before.length ||
      unavailable_)
    return false;
  platform::SpoolPiece piece;
  if (platform::SpoolFile::Append(file_, bytes, &piece)) return true;
  unavailable_ = true;  // a full disk: what comes after stays in memory
  return false;
}

void TextSpool::Forget() {
  held_ = 0;
  file_.reset();
  unavailable_ = false;
}

}  // namespace engine
