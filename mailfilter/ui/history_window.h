// The "Mail History" window: the judged messages of the in-memory history as a table,
// filtered by date; "Show Message" opens the stored text of one, "Clear History" deletes
// the whole history (template 101).
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/store/app_state.h"
#include "mailfilter/store/quarantine_entry.h"
#include "mailfilter/ui/history_rows.h"

class QDateTimeEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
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

  explicit HistoryWindow(store::AppState& app, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Every opening starts afresh: "Before", both dates today (now), widths from the
  // headers, and the rows of the current history.
  void PrepareOpening();
  void Refill();

  DateFilterMode Mode() const { return mode_; }
  QRadioButton* ModeButton(DateFilterMode mode) const;
  QDateTimeEdit* FirstDate() const;
  QDateTimeEdit* SecondDate() const;
  QTableWidget* Table() const;
  QPushButton* ShowMessageButton() const;
  QPushButton* ClearHistoryButton() const;
  QPushButton* CloseButton() const;
  QPushButton* RestoreButton() const;
  QPushButton* SaveAsButton() const;
  // Where "Save As" (and "Restore" of a POP3 copy) writes: the file dialog's choice, an
  // empty text for Cancel. Tests put their own chooser here.
  std::function<QString(QWidget* parent, const QString& suggested)> chooseSaveFile;
  // The quarantine copy of each shown row, if it has one.
  const std::vector<std::optional<store::QuarantineEntry>>& ShownCopies() const { return copies_; }
  MailBodyDialog& BodyDialog() const { return *bodyDialog_; }
  // The shown bodies, one per row, without their markup.
  const std::vector<std::string>& ShownBodies() const { return bodies_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectControls();
  void SetMode(DateFilterMode mode);
  void AddRow(const HistoryRow& row);
  void FillReasonColumn();
  void ShowMessage();
  void ClearHistory();
  void ApplyTexts();
  void EnableCopyButtons();
  void RestoreCopy();
  void SaveCopyAs();
  void FinishRestore(bool appended, const std::string& status);
  QString CopyTextOf(int which) const;
  const store::QuarantineEntry* ClickedCopy() const;

  std::unique_ptr<Ui::HistoryWindow> ui_;
  store::AppState& app_;
  std::unique_ptr<MailBodyDialog> bodyDialog_;
  DateFilterMode mode_ = DateFilterMode::Before;
  int lastRow_ = -1;
  std::array<int, kColumnCount> widths_{};
  std::vector<std::string> bodies_;
  std::vector<std::optional<store::QuarantineEntry>> copies_;
  std::thread restore_;  // the APPEND runs off the GUI thread
  bool restoring_ = false;
};

}  // namespace ui
