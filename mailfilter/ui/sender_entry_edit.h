// The check of an entry of the blocked list edited in place. The edit changes only the row
// on screen: a text that cannot be an entry is refused, one that lacks a brace or the "@"
// of the usual form "{name} @domain" is repaired.
#pragma once

#include <QString>

namespace ui {

enum class EntryEditVerdict {
  Keep,         // "{", "}" and "@" are all there
  Repaired,     // one or two of them were put back
  NotAnEmail,   // neither "}" nor "@": the old text comes back
  NoDomainDot,  // no "." anywhere: the old text comes back
};

struct EntryEdit {
  EntryEditVerdict verdict;
  QString text;  // what the row shows for Keep and Repaired
};

// A missing "{" goes to the front; a missing "}" in front of the character before the
// "@"; a missing "@" after the character after the "}". Each step sees the text the
// previous one left.
EntryEdit CheckEntryEdit(const QString& newText);

}  // namespace ui
