#include "mailfilter/ui/history_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <chrono>

#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/engine/session_factory.h"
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
};
enum CopyText {
  kRestoreText,
  kSaveAsText,
  kRestoredText,
  kNotRestoredText,
  kNotSavedText,
  kSaveCaptionText
};

// The restore's person off the GUI thread: the credentials were asked for before it
// started, and a refused login is told in the restore's own box.
class QuietPerson : public engine::Person {
 public:
  std::optional<engine::Credentials> AskCredentials(const std::string&,
                                                    const engine::Credentials&) override {
    return std::nullopt;
  }
  engine::NewSenderAnswer AskNewSender(const std::string&) override {
    return engine::NewSenderAnswer::Ignore;
  }
  void ShowMessage(const std::string&, const std::string&, engine::MessageIcon) override {}
};

platform::TimePoint TimePointOf(const QDateTimeEdit& picker) {
  return platform::TimePoint(std::chrono::milliseconds(picker.dateTime().toMSecsSinceEpoch()));
}

}  // namespace

HistoryWindow::HistoryWindow(store::AppState& app, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::HistoryWindow>()),
      app_(app),
      bodyDialog_(std::make_unique<MailBodyDialog>(app.Texts, this)) {
  ui_->setupUi(this);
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
  PrepareOpening();
}

HistoryWindow::~HistoryWindow() {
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
  connect(ui_->historyList, &QTableWidget::cellDoubleClicked, this, [this](int row) {
    lastRow_ = row;
    ShowMessage();
  });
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
QTableWidget* HistoryWindow::Table() const { return ui_->historyList; }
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
    QString header = ui_->historyList->horizontalHeaderItem(column)->text();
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
  QTableWidget* table = ui_->historyList;
  table->setRowCount(0);
  bodies_.clear();
  copies_.clear();
  lastRow_ = -1;
  ui_->showMessageButton->setEnabled(false);
  EnableCopyButtons();
  const DateFilter filter{mode_, TimePointOf(*ui_->firstDate), TimePointOf(*ui_->secondDate)};
  const std::vector<store::HistoryRecord> records = app_.history.Snapshot();
  const std::vector<store::QuarantineEntry> copies =
      store::QuarantineStore(app_.InstallPath).List();
  const std::vector<std::optional<size_t>> copyOf = store::MatchCopies(records, copies);
  for (size_t i = 0; i < records.size(); ++i) {
    const store::HistoryRecord& record = records[i];
    if (!PassesFilter(record, filter)) continue;
    AddRow(RowOf(record, app_.Texts));
    bodies_.push_back(StripTags(record.body));
    copies_.push_back(copyOf[i] ? std::optional(copies[*copyOf[i]]) : std::nullopt);
    ui_->clearHistoryButton->setEnabled(true);
  }
  FillReasonColumn();
}

void HistoryWindow::AddRow(const HistoryRow& row) {
  QTableWidget* table = ui_->historyList;
  const int at = table->rowCount();
  table->insertRow(at);
  const std::string* texts[kColumnCount] = {&row.date, &row.from, &row.subject, &row.status,
                                            &row.reason};
  QFontMetrics metrics = table->fontMetrics();
  for (int column = 0; column < kColumnCount; ++column) {
    QString text = ToQt(*texts[column]);
    table->setItem(at, column, new QTableWidgetItem(text));
    // Columns grow to half again the widest text so far and never shrink while open.
    int width = metrics.horizontalAdvance(text) * 3 / 2;
    if (width >= widths_[column]) widths_[column] = width;
    table->setColumnWidth(column, widths_[column]);
  }
}

void HistoryWindow::FillReasonColumn() {
  QTableWidget* table = ui_->historyList;
  int used = 0;
  for (int column = 0; column < kReasonColumn; ++column) {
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

void HistoryWindow::ShowMessage() {
  if (lastRow_ < 0 || lastRow_ >= static_cast<int>(bodies_.size())) return;
  bodyDialog_->SetBody(mime::DisplayBody(DisplayLineBreaks(bodies_[lastRow_])));
  RunModal(*bodyDialog_);
}

void HistoryWindow::ClearHistory() {
  ui_->historyList->setRowCount(0);
  bodies_.clear();
  lastRow_ = -1;
  ui_->clearHistoryButton->setEnabled(false);
  ui_->showMessageButton->setEnabled(false);
  copies_.clear();
  EnableCopyButtons();
  store::HistoryStore::Clear(app_.PathOf(store::HistoryStore::kFileName), app_.history);
}

void HistoryWindow::ApplyTexts() {
  ApplyControlTexts(app_.Texts, *this, kFirstTextId,
                    {app_.Texts.TitleControlId(), 1005, 1056, 1057, 1058, 1054, 1052, 1047, 1007});
  for (int column = 0; column < kColumnCount; ++column) {
    std::string header = app_.Texts.GetText(kFirstHeaderTextId + column, kHeaders[column]);
    ui_->historyList->horizontalHeaderItem(column)->setText(ToQt(header));
  }
  ui_->restoreButton->setText(CopyTextOf(kRestoreText));
  ui_->saveAsButton->setText(CopyTextOf(kSaveAsText));
}

void HistoryWindow::showEvent(QShowEvent* event) {
  ApplyTexts();
  QDialog::showEvent(event);
  FillReasonColumn();
}

}  // namespace ui

namespace ui {

QString HistoryWindow::CopyTextOf(int which) const {
  return ToQt(app_.Texts.GetText(kFirstCopyTextId + which, kCopyTexts[which]));
}

const store::QuarantineEntry* HistoryWindow::ClickedCopy() const {
  if (lastRow_ < 0 || lastRow_ >= static_cast<int>(copies_.size())) return nullptr;
  return copies_[lastRow_] ? &*copies_[lastRow_] : nullptr;
}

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
  std::string message, why;
  if (!store::QuarantineStore(app_.InstallPath).ReadCopy(entry, &message, &why))
    return FinishRestore(false, why);
  engine::SessionConfig config =
      engine::RestoreConfig(entry.source, app_.InstallPath, app_.Settings());
  if (config.password.empty()) {
    CredentialsPrompt prompt(app_.Texts, this);
    prompt.SetCaption(config.accountName.empty() ? config.host : config.accountName);
    prompt.SetUserName(config.userName);
    if (RunModal(prompt) != QDialog::Accepted) return;
    config.userName = prompt.UserName();
    config.password = prompt.Password();
  }
  if (restore_.joinable()) restore_.join();
  restoring_ = true;
  EnableCopyButtons();
  restore_ = std::thread([this, config = std::move(config), message = std::move(message)] {
    QuietPerson person;
    engine::AppendOutcome outcome = config.protocol->appendToInbox(config, message, person, {});
    QMetaObject::invokeMethod(
        this, [this, outcome] { FinishRestore(outcome.appended, outcome.status); },
        Qt::QueuedConnection);
  });
}

void HistoryWindow::FinishRestore(bool appended, const std::string& status) {
  restoring_ = false;
  EnableCopyButtons();
  if (appended) {
    ShowMessageBox(this, FromQt(CopyTextOf(kRestoredText)), FromQt(windowTitle()),
                   engine::MessageIcon::Information);
  } else {
    ShowMessageBox(this, FromQt(CopyTextOf(kNotRestoredText)) + " " + status, FromQt(windowTitle()),
                   engine::MessageIcon::Error);
  }
}

void HistoryWindow::SaveCopyAs() {
  const store::QuarantineEntry* clicked = ClickedCopy();
  if (!clicked) return;
  const store::QuarantineEntry entry = *clicked;
  const QString name = ToQt(entry.file.substr(entry.file.rfind('/') + 1));
  const QString path = chooseSaveFile(this, QDir::home().filePath(name));
  if (path.isEmpty()) return;
  std::string why;
  if (!store::QuarantineStore(app_.InstallPath).Export(entry, FromQt(path), &why))
    ShowMessageBox(this, FromQt(CopyTextOf(kNotSavedText)) + " " + why, FromQt(windowTitle()),
                   engine::MessageIcon::Error);
}

}  // namespace ui
