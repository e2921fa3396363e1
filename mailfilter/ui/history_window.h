// The "Mail History" window: the judged messages of the history file as a table,
// filtered by date; "Show Message" opens the stored text of one, "Clear History" deletes
// the whole history (template 101). The table reads the rows it shows from the file
// through an index of the records kept for the life of the window, which each opening
// extends by what the check cycle appended since.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/app_state.h"
#include "mailfilter/store/history_index.h"
#include "mailfilter/store/quarantine_entry.h"
#include "mailfilter/ui/history_rows.h"
#include "mailfilter/ui/history_table_model.h"

class QDateTimeEdit;
class QPushButton;
class QRadioButton;
class QTableView;
namespace Ui {
class HistoryWindow;
}

namespace ui {

class MailBodyDialog;

class HistoryWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFirstTextId = 8000;
  static constexpr int kFirstHeaderTextId = 8009;
  static constexpr int kColumnCount = 5;
  // "Restore", "Save As" and their outcomes, after the window's block (8000-8013).
  static constexpr int kFirstCopyTextId = 8020;
  // The notes of the "Mail Body" dialog for a text cut at the history's cap.
  static constexpr int kFirstCutNoteTextId = 8030;

  explicit HistoryWindow(store::AppState& app, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Every opening starts afresh: "Before", both dates today (now), widths from the
  // headers, and the rows of the current history.
  void PrepareOpening();
  void Refill();
  // The history file is indexed on a thread of its own from the window's creation (at
  // program start), so that the first opening finds the index built; this waits for it.
  void WaitUntilIndexed();

  DateFilterMode Mode() const { return mode_; }
  QRadioButton* ModeButton(DateFilterMode mode) const;
  QDateTimeEdit* FirstDate() const;
  QDateTimeEdit* SecondDate() const;
  QTableView* Table() const;
  int RowCount() const;
  QString CellText(int row, int column) const;
  QPushButton* ShowMessageButton() const;
  QPushButton* ClearHistoryButton() const;
  QPushButton* CloseButton() const;
  QPushButton* RestoreButton() const;
  QPushButton* SaveAsButton() const;
  // Where "Save As" (and "Restore" of a POP3 copy) writes: the file dialog's choice, an
  // empty text for Cancel. Tests put their own chooser here.
  std::function<QString(QWidget* parent, const QString& suggested)> chooseSaveFile;
  // The quarantine copy of a shown row, if it has one.
  const store::QuarantineEntry* CopyOfRow(int row) const;
  MailBodyDialog& BodyDialog() const { return *bodyDialog_; }
  // The body of a shown row as "Show Message" shows it: without its markup and CRs.
  std::string BodyOfRow(int row) const;
  // The note under it when the history keeps only the start of the text, else empty.
  std::string CutNoteOfRow(int row) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectControls();
  void SetMode(DateFilterMode mode);
  void MatchCopies();
  void MeasureVisibleRows();
  void FillReasonColumn();
  void ShowMessage();
  void ClearHistory();
  void ApplyTexts();
  void EnableCopyButtons();
  void RestoreCopy();
  void SaveCopyAs();
  void FinishRestore(const engine::AppendOutcome& outcome);
  QString CopyTextOf(int which) const;
  const store::QuarantineEntry* ClickedCopy() const;

  std::unique_ptr<Ui::HistoryWindow> ui_;
  store::AppState& app_;
  std::unique_ptr<MailBodyDialog> bodyDialog_;
  DateFilterMode mode_ = DateFilterMode::Before;
  int lastRow_ = -1;
  std::array<int, kColumnCount> widths_{};
  store::HistoryIndex index_;
  HistoryTableModel* model_;
  std::vector<store::QuarantineEntry> copies_;
  std::unordered_map<size_t, size_t> copyOfEntry_;  // index position -> copies_
  std::thread restore_;                             // the APPEND runs off the GUI thread
  std::thread indexing_;  // the first indexing of the file; index_ is its own until joined
  bool restoring_ = false;
};

}  // namespace ui
