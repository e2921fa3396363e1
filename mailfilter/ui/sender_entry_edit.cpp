#include "mailfilter/ui/sender_entry_edit.h"

#include <algorithm>

namespace ui {

EntryEdit CheckEntryEdit(const QString& newText) {
  const bool open = newText.contains(QLatin1Char('{'));
  const bool close = newText.contains(QLatin1Char('}'));
  const bool at = newText.contains(QLatin1Char('@'));
  if (!close && !at) return {EntryEditVerdict::NotAnEmail, {}};
  if (!newText.contains(QLatin1Char('.'))) return {EntryEditVerdict::NoDomainDot, {}};
  if (open && close && at) return {EntryEditVerdict::Keep, newText};

  QString text = newText;
  if (!open) text.prepend(QLatin1Char('{'));
  // An "@" at the very front has no character before it, and a "}" at the very end none
  // after it: the mark then goes to that end of the text.
  if (!close) {
    const qsizetype atSign = text.indexOf(QLatin1Char('@'));
    text.insert(std::max<qsizetype>(0, atSign - 1), QLatin1Char('}'));
  }
  if (!at) {
    const qsizetype brace = text.indexOf(QLatin1Char('}'));
    text.insert(std::min<qsizetype>(text.size(), brace + 2), QLatin1Char('@'));
  }
  return {EntryEditVerdict::Repaired, text};
}

}  // namespace ui
