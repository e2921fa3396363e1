// Every modal dialog and message box of both programs runs through RunModal,
// so that tests can answer them without a nested event loop that would block the test.
#pragma once

#include <QDialog>
#include <functional>

namespace qtui {

// Answers a dialog in place of the person: may read and fill the dialog's controls, and
// returns the dialog's result code (what exec() would have returned).
using ModalHook = std::function<int(QDialog& dialog)>;

// Runs the dialog modally on the GUI thread and returns its result code, or hands it to
// the installed hook.
int RunModal(QDialog& dialog);

// Installs a hook for the rest of the process (or until replaced); an empty hook restores
// the real modal loop. For tests only.
void SetModalHook(ModalHook hook);

// Installs a hook for one scope and restores the previous one afterwards.
class ScopedModalHook {
 public:
  explicit ScopedModalHook(ModalHook hook);
  ~ScopedModalHook();
  ScopedModalHook(const ScopedModalHook&) = delete;
  ScopedModalHook& operator=(const ScopedModalHook&) = delete;

 private:
  ModalHook previous_;
};

}  // namespace qtui
