#include "common/qt/modal.h"

#include <utility>

namespace qtui {
namespace {

ModalHook& CurrentHook() {
  static ModalHook hook;
  return hook;
}

}  // namespace

int RunModal(QDialog& dialog) {
  // Copied so that a hook may replace itself while it answers.
  ModalHook hook = CurrentHook();
  if (hook) return hook(dialog);
  return dialog.exec();
}

void SetModalHook(ModalHook hook) { CurrentHook() = std::move(hook); }

ScopedModalHook::ScopedModalHook(ModalHook hook) : previous_(CurrentHook()) {
  CurrentHook() = std::move(hook);
}

ScopedModalHook::~ScopedModalHook() { CurrentHook() = std::move(previous_); }

}  // namespace qtui
