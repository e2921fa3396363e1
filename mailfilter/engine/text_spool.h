// The texts a check keeps for later (the messages it downloaded, the bodies of the
// history records it has yet to save): in memory while those held stay within a budget,
// past it in an owner-only spool file without a name in the install folder
// (platform/spool_file.h), so that what a check holds does not grow with the mailbox.
// Where no spool can be had (no folder given, a folder that cannot be written), the texts
// stay in memory: more memory, nothing lost.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/spool_file.h"

namespace engine {

class TextSpool {
 public:
  // folder empty: every text is held in memory.
  TextSpool(std::string folder, size_t budget) : folder_(std::move(folder)), budget_(budget) {}

  // Leaves *text where it is while it fits in the budget; else moves it to the spool:
  // *text is then empty and *piece says where it went.
  void Keep(std::string* text, platform::SpoolPiece* piece);
  // Moves *text to the spool whatever the budget, where a spool file is in use already
  // (some text went past the budget): *text is then empty and *piece says where it went.
  // false, *text left alone, when there is no such file or it cannot be written.
  bool MoveToFile(std::string* text, platform::SpoolPiece* piece);
  // Puts bytes in the spool right after before, the piece Keep last put there; false
  // (nothing to read back) when they could not be written there.
  bool KeepRightAfter(std::string_view bytes, const platform::SpoolPiece& before);
  // Texts past the budget go to file from now on, after what another holder put there,
  // rather than to a spool of this one's own.
  void ContinueIn(std::shared_ptr<platform::SpoolFile> file) { file_ = std::move(file); }
  // The bytes of the texts Keep left in memory since the last Forget.
  size_t HeldBytes() const { return held_; }
  // The texts were let go: the count starts again, and the spool goes once no piece of it
  // is left.
  void Forget();

 private:
  std::string folder_;
  size_t budget_;
  size_t held_ = 0;
  std::shared_ptr<platform::SpoolFile> file_;
  bool unavailable_ = false;  // the spool could not be made; not tried again until Forget
};

}  // namespace engine
