#include "mailfilter/ui/history_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>

#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/engine/person.h"
#include "mailfilter/engine/restored_copy.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/history_file_format.h"
#include "mailfilter/store/history_store.h"
#include "mailfilter/store/quarantine_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/modal.h"
#include "ui_history_window.h"

namespace ui {
namespace {

const char* const kHeaders[HistoryWindow::kColumnCount] = {"Date", "From", "Subject", "Mail Status",
                                                           "Reason"};
constexpr int kReasonColumn = 4;
constexpr int kCellPadding = 12;  // the margins a header or cell draws around its text

// Texts of the copy buttons and their outcomes, from HistoryWindow::kFirstCopyTextId on.
const char* const kCopyTexts[] = {
    "&Restore",
    "Save &As...",
    "The message is back in the inbox of its account.",
    "The message could not be put back:",
    "The message could not be saved:",
    "Save the message as",
    "The message was put back before; nothing was appended.",
    "It could not be remembered as kept, so the next check judges it anew and may delete it "
    "again:",
};
enum CopyText {
  kRestoreText,
  kSaveAsText,
  kRestoredText,
  kNotRestoredText,
  kNotSavedText,
  kSaveCaptionText,
  kPutBackBeforeText,
  kNotRememberedText
};

// The notes of a cut text, from HistoryWindow::kFirstCutNoteTextId on.
const char* const kCutNotes[] = {
    "The history keeps only the first 64 KB of this message. The whole message is in the "
    "quarantine:",
    "The history keeps only the first 64 KB of this message. The whole message is still at the "
    "server.",
    "The history keeps only the first 64 KB of this message, and the quarantine no longer has a "
    "copy of it.",
};
enum CutNote { kInQuarantineNote, kAtServerNote, kNoCopyNote };

// Rows measured for the column widths when the view has not been laid out yet.
constexpr int kRowsBeforeLayout = 40;

platform::TimePoint TimePointOf(const QDateTimeEdit& picker) {
  return platform::TimePoint(std::chrono::milliseconds(picker.dateTime().toMSecsSinceEpoch()));
}

}  // namespace

HistoryWindow::HistoryWindow(store::AppState& app, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::HistoryWindow>()),
      app_(app),
      bodyDialog_(std::make_unique<MailBodyDialog>(app.texts, this)),
      model_(new HistoryTableModel(index_, app.texts, this)) {
  ui_->setupUi(this);
  ui_->historyList->setModel(model_);
  std::array<QString, kColumnCount> headers;
  for (int column = 0; column < kColumnCount; ++column) headers[column] = kHeaders[column];
  model_->SetHeaders(headers);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  const QString shortDate = QLocale().dateFormat(QLocale::ShortFormat);
  ui_->firstDate->setDisplayFormat(shortDate);
  ui_->secondDate->setDisplayFormat(shortDate);
  ui_->historyList->viewport()->installEventFilter(this);
  chooseSaveFile = [this](QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, CopyTextOf(kSaveCaptionText), suggested,
                                        "E-mail (*.eml)");
  };
  ConnectControls();
  // The rows are read when the window opens (PrepareOpening); the index of where they
  // are is built now, off the GUI thread, as a long history takes a while to walk.
  indexing_ = std::thread([this, path = app_.PathOf(store::HistoryStore::kFileName),
                           rewrites = app_.history.Rewrites()] {
    index_.Refresh(path, rewrites);
    index_.Release();  // open only while the window shows it
  });
}

void HistoryWindow::WaitUntilIndexed() {
  if (indexing_.joinable()) indexing_.join();
}

HistoryWindow::~HistoryWindow() {
  WaitUntilIndexed();
  if (restore_.joinable()) restore_.join();
}

void HistoryWindow::ConnectControls() {
  connect(ui_->beforeRadio, &QRadioButton::clicked, this,
          [this] { SetMode(DateFilterMode::Before); });
  connect(ui_->betweenRadio, &QRadioButton::clicked, this,
          [this] { SetMode(DateFilterMode::Between); });
  connect(ui_->afterRadio, &QRadioButton::clicked, this,
          [this] { SetMode(DateFilterMode::After); });
  connect(ui_->firstDate, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::Refill);
  connect(ui_->secondDate, &QDateTimeEdit::dateTimeChanged, this, &HistoryWindow::Refill);
  connect(ui_->historyList, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    lastRow_ = index.row();
    ShowMessage();
  });
  // The widths grow with the rows the person scrolls to, as those are the rows read.
  connect(ui_->historyList->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &HistoryWindow::MeasureVisibleRows);
  connect(ui_->showMessageButton, &QPushButton::clicked, this, &HistoryWindow::ShowMessage);
  connect(ui_->clearHistoryButton, &QPushButton::clicked, this, &HistoryWindow::ClearHistory);
  connect(ui_->restoreButton, &QPushButton::clicked, this, &HistoryWindow::RestoreCopy);
  connect(ui_->saveAsButton, &QPushButton::clicked, this, &HistoryWindow::SaveCopyAs);
  connect(ui_->closeButton, &QPushButton::clicked, this, &HistoryWindow::accept);
}

QRadioButton* HistoryWindow::ModeButton(DateFilterMode mode) const {
  switch (mode) {
    case DateFilterMode::Before:
      return ui_->beforeRadio;
    case DateFilterMode::Between:
      return ui_->betweenRadio;
    case DateFilterMode::After:
      return ui_->afterRadio;
  }
  return nullptr;
}

QDateTimeEdit* HistoryWindow::FirstDate() const { return ui_->firstDate; }
QDateTimeEdit* HistoryWindow::SecondDate() const { return ui_->secondDate; }
QTableView* HistoryWindow::Table() const { return ui_->historyList; }
int HistoryWindow::RowCount() const { return model_->rowCount(); }
QString HistoryWindow::CellText(int row, int column) const {
  return ToQt(HistoryTableModel::TextOf(model_->RowAt(row), column));
}
QPushButton* HistoryWindow::ShowMessageButton() const { return ui_->showMessageButton; }
QPushButton* HistoryWindow::ClearHistoryButton() const { return ui_->clearHistoryButton; }
QPushButton* HistoryWindow::CloseButton() const { return ui_->closeButton; }
QPushButton* HistoryWindow::RestoreButton() const { return ui_->restoreButton; }
QPushButton* HistoryWindow::SaveAsButton() const { return ui_->saveAsButton; }

void HistoryWindow::PrepareOpening() {
  ui_->beforeRadio->setChecked(true);
  mode_ = DateFilterMode::Before;
  ui_->secondDate->setEnabled(false);
  lastRow_ = -1;
  ui_->showMessageButton->setEnabled(false);
  // The window is reused: a row shown by an earlier opening does not count for this one.
  ui_->clearHistoryButton->setEnabled(false);
  const QDateTime now = QDateTime::currentDateTime();
  {
    const QSignalBlocker blockFirst(ui_->firstDate);
    const QSignalBlocker blockSecond(ui_->secondDate);
    ui_->firstDate->setDateTime(now);
    ui_->secondDate->setDateTime(now);
  }
  QFontMetrics metrics = ui_->historyList->horizontalHeader()->fontMetrics();
  for (int column = 0; column < kColumnCount; ++column) {
    QString header = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    widths_[column] = metrics.horizontalAdvance(header) + kCellPadding;
  }
  Refill();
}

void HistoryWindow::SetMode(DateFilterMode mode) {
  ui_->secondDate->setEnabled(mode == DateFilterMode::Between);
  mode_ = mode;
  Refill();
}

void HistoryWindow::Refill() {
  lastRow_ = -1;
  ui_->showMessageButton->setEnabled(false);
  WaitUntilIndexed();
  index_.Refresh(app_.PathOf(store::HistoryStore::kFileName), app_.history.Rewrites());
  model_->Show({mode_, TimePointOf(*ui_->firstDate), TimePointOf(*ui_->secondDate)});
  MatchCopies();
  EnableCopyButtons();
  ui_->clearHistoryButton->setEnabled(model_->rowCount() > 0);
  MeasureVisibleRows();
  FillReasonColumn();
}

// Each copy in the quarantine goes with the newest deleted record of its message, as
// store::MatchCopies pairs them, by the records' keys the index holds.
void HistoryWindow::MatchCopies() {
  copies_ = store::QuarantineStore(app_.installPath).List();
  copyOfEntry_.clear();
  if (copies_.empty()) return;
  std::unordered_map<uint64_t, std::vector<size_t>> byKey;
  for (size_t i = 0; i < copies_.size(); ++i)
    byKey[store::HistoryIndex::KeyHashOf(copies_[i].record)].push_back(i);
  for (size_t i = index_.Size(); i-- > 0;) {
    const store::HistoryIndex::Entry& entry = index_.At(i);
    if (!entry.Deleted()) continue;
    auto found = byKey.find(entry.keyHash);
    if (found == byKey.end() || found->second.empty()) continue;
    copyOfEntry_[i] = found->second.back();
    found->second.pop_back();
  }
}

// Columns grow to half again the widest text of the rows on screen so far and never
// shrink while open.
void HistoryWindow::MeasureVisibleRows() {
  QTableView* table = ui_->historyList;
  const int rows = model_->rowCount();
  if (rows == 0) return FillReasonColumn();
  int first = std::max(0, table->rowAt(0));
  int last = table->isVisible() ? table->rowAt(table->viewport()->height() - 1) : -1;
  if (last < 0) last = std::min(rows, first + kRowsBeforeLayout) - 1;
  QFontMetrics metrics = table->fontMetrics();
  for (int row = first; row <= last; ++row) {
    const HistoryRow& texts = model_->RowAt(row);
    for (int column = 0; column < kColumnCount; ++column) {
      int width = metrics.horizontalAdvance(ToQt(HistoryTableModel::TextOf(texts, column))) * 3 / 2;
      if (width >= widths_[column]) widths_[column] = width;
    }
  }
  FillReasonColumn();
}

void HistoryWindow::FillReasonColumn() {
  QTableView* table = ui_->historyList;
  int used = 0;
  for (int column = 0; column < kReasonColumn; ++column) {
    // Never narrower than the style draws the heading with its margins: German's
    // "E-Mail-Status" was cut with the padding alone.
    widths_[column] = std::max(widths_[column], table->horizontalHeader()->sectionSizeHint(column));
    table->setColumnWidth(column, widths_[column]);
    used += widths_[column];
  }
  table->setColumnWidth(kReasonColumn,
                        std::max(widths_[kReasonColumn], table->viewport()->width() - used));
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->historyList->viewport() && event->type() == QEvent::MouseButtonPress) {
    QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    QModelIndex index = ui_->historyList->indexAt(at);
    lastRow_ = index.isValid() ? index.row() : -1;
    ui_->showMessageButton->setEnabled(index.isValid());
    EnableCopyButtons();
  }
  return QDialog::eventFilter(watched, event);
}

std::string HistoryWindow::BodyOfRow(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  return mime::DisplayBody(DisplayLineBreaks(StripTags(index_.Read(model_->EntryOf(row)).body)));
}

std::string HistoryWindow::CutNoteOfRow(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  uint64_t bodyBytes = 0;
  const store::HistoryRecord record = index_.Read(model_->EntryOf(row), &bodyBytes);
  if (!store::history_format::MayBeCut(bodyBytes)) return {};
  auto note = [this](CutNote which) {
    return app_.texts.GetText(kFirstCutNoteTextId + which, kCutNotes[which]);
  };
  if (record.reason.empty()) return note(kAtServerNote);
  const store::QuarantineEntry* copy = CopyOfRow(row);
  if (!copy) return note(kNoCopyNote);
  return note(kInQuarantineNote)
      .append(" ")
      .append(store::QuarantineStore(app_.installPath).CopyPath(*copy));
}

void HistoryWindow::ShowMessage() {
  if (lastRow_ < 0 || lastRow_ >= model_->rowCount()) return;
  bodyDialog_->SetBody(BodyOfRow(lastRow_));
  bodyDialog_->SetNote(CutNoteOfRow(lastRow_));
  RunModal(*bodyDialog_);
}

void HistoryWindow::ClearHistory() {
  model_->ClearRows();
  lastRow_ = -1;
  ui_->clearHistoryButton->setEnabled(false);
  ui_->showMessageButton->setEnabled(false);
  copies_.clear();
  copyOfEntry_.clear();
  EnableCopyButtons();
  store::HistoryStore::Clear(app_.PathOf(store::HistoryStore::kFileName), app_.history);
  WaitUntilIndexed();
  index_.Refresh(app_.PathOf(store::HistoryStore::kFileName), app_.history.Rewrites());
}

void HistoryWindow::ApplyTexts() {
  ApplyControlTexts(app_.texts, *this, kFirstTextId,
                    {app_.texts.TitleControlId(), 1005, 1056, 1057, 1058, 1054, 1052, 1047, 1007});
  std::array<QString, kColumnCount> headers;
  for (int column = 0; column < kColumnCount; ++column)
    headers[column] = ToQt(app_.texts.GetText(kFirstHeaderTextId + column, kHeaders[column]));
  model_->SetHeaders(headers);
  ui_->restoreButton->setText(CopyTextOf(kRestoreText));
  ui_->saveAsButton->setText(CopyTextOf(kSaveAsText));
}

// A closed window holds the file no longer: retention may replace it meanwhile, and an
// open copy would keep the old file's disk space. The next opening extends the index.
void HistoryWindow::hideEvent(QHideEvent* event) {
  if (!indexing_.joinable()) index_.Release();
  QDialog::hideEvent(event);
}

void HistoryWindow::showEvent(QShowEvent* event) {
  ApplyTexts();
  QDialog::showEvent(event);
  MeasureVisibleRows();  // the rows a laid-out table shows
}

}  // namespace ui

namespace ui {

QString HistoryWindow::CopyTextOf(int which) const {
  return ToQt(app_.texts.GetText(kFirstCopyTextId + which, kCopyTexts[which]));
}

const store::QuarantineEntry* HistoryWindow::CopyOfRow(int row) const {
  if (row < 0 || row >= model_->rowCount()) return nullptr;
  auto found = copyOfEntry_.find(model_->EntryOf(row));
  return found == copyOfEntry_.end() ? nullptr : &copies_[found->second];
}

const store::QuarantineEntry* HistoryWindow::ClickedCopy() const { return CopyOfRow(lastRow_); }

// Only a deleted message whose copy is in the quarantine can come back.
void HistoryWindow::EnableCopyButtons() {
  const bool copy = ClickedCopy() != nullptr;
  ui_->restoreButton->setEnabled(copy && !restoring_);
  ui_->saveAsButton->setEnabled(copy);
}

void HistoryWindow::RestoreCopy() {
  const store::QuarantineEntry* clicked = ClickedCopy();
  if (!clicked || restoring_) return;
  const store::QuarantineEntry entry = *clicked;
  // A protocol without a command that takes a message in (POP3): the file is the way back.
  const engine::Protocol& protocol = engine::ProtocolForLetter(entry.source.kind);
  if (!protocol.appendToInbox) return SaveCopyAs();
  if (engine::WasPutBack(app_.installPath, entry.id)) {
    ShowMessageBox(this, FromQt(CopyTextOf(kPutBackBeforeText)), FromQt(windowTitle()),
                   engine::MessageIcon::Information);
    return;
  }
  std::string message, why;
  if (!store::QuarantineStore(app_.installPath).ReadCopy(entry, &message, &why))
    return FinishRestore({false, why});
  engine::SessionConfig config =
      engine::RestoreConfig(entry.source, app_.installPath, app_.Settings());
  if (config.password.empty()) {
    CredentialsPrompt prompt(app_.texts, this);
    prompt.SetCaption(config.accountName.empty() ? config.host : config.accountName);
    prompt.SetUserName(config.userName);
    if (RunModal(prompt) != QDialog::Accepted) return;
    config.userName = prompt.UserName();
    config.password = prompt.Password();
  }
  if (restore_.joinable()) restore_.join();
  restoring_ = true;
  EnableCopyButtons();
  restore_ = std::thread([this, entry, installPath = app_.installPath, config = std::move(config),
                          message = std::move(message)] {
    // The credentials were asked for before it started; a refused login is told in the
    // restore's own box.
    engine::AbsentPerson person;
    engine::AppendOutcome outcome = config.protocol->appendToInbox(config, message, person, {});
    if (outcome.appended) engine::NotePutBack(installPath, config, entry, outcome);
    QMetaObject::invokeMethod(
        this, [this, outcome] { FinishRestore(outcome); }, Qt::QueuedConnection);
  });
}

void HistoryWindow::FinishRestore(const engine::AppendOutcome& outcome) {
  restoring_ = false;
  EnableCopyButtons();
  if (!outcome.appended) {
    ShowMessageBox(this, FromQt(CopyTextOf(kNotRestoredText)) + " " + outcome.status,
                   FromQt(windowTitle()), engine::MessageIcon::Error);
    return;
  }
  std::string text = FromQt(CopyTextOf(kRestoredText));
  // Put back, but not as the person's correction.
  if (outcome.uid.empty())
    text += "\n" + FromQt(CopyTextOf(kNotRememberedText)) + " " + outcome.unidentified;
  ShowMessageBox(this, text, FromQt(windowTitle()), engine::MessageIcon::Information);
}

void HistoryWindow::SaveCopyAs() {
  const store::QuarantineEntry* clicked = ClickedCopy();
  if (!clicked) return;
  const store::QuarantineEntry entry = *clicked;
  const QString name = ToQt(entry.file.substr(entry.file.rfind('/') + 1));
  const QString path = chooseSaveFile(this, QDir::home().filePath(name));
  if (path.isEmpty()) return;
  std::string why;
  if (!store::QuarantineStore(app_.installPath).Export(entry, FromQt(path), &why))
    ShowMessageBox(this, FromQt(CopyTextOf(kNotSavedText)) + " " + why, FromQt(windowTitle()),
                   engine::MessageIcon::Error);
}

}  // namespace ui
