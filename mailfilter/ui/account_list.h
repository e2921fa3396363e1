// The account list shared by "View or Change existing e-mail account" and "Delete
// account": one row per live record, the account name (or the server) and the kind, with
// the record's offset as the row's data.
#pragma once

#include <cstdint>
#include <string>

#include "common/language_texts.h"

class QTableWidget;

namespace ui {

// Full rows, grid lines and the column widths: "E-mail Account" 200 pixels, "E-mail Type"
// the page's width less 225.
void PrepareAccountList(QTableWidget& list, int pageWidth);

// Empties the list and fills it from the account file of installPath.
void FillAccountList(QTableWidget& list, const std::string& installPath);

// The column headers from ids firstId and firstId + 1.
void ApplyAccountListHeaders(QTableWidget& list, const lang::LanguageTexts& texts, int firstId);

// The RecordOffset of a row.
int32_t AccountRowOffset(const QTableWidget& list, int row);

// The lowest selected row, or -1.
int FirstSelectedRow(const QTableWidget& list);

}  // namespace ui
