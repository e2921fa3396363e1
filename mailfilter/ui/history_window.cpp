#include "mailfilter/ui/history_window.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <chrono>

#include "mailfilter/store/history_store.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/mail_body_dialog.h"
#include "mailfilter/ui/modal.h"
#include "ui_history_window.h"

namespace ui {
namespace {

const char* const kHeaders[HistoryWindow::kColumnCount] = {"Date", "From", "Subject", "Mail Status",
                                                           "Reason"};
constexpr int kReasonColumn = 4;
constexpr int kCellPadding = 12;  // the margins a header or cell draws around its text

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
  ConnectControls();
  PrepareOpening();
}

HistoryWindow::~HistoryWindow() = default;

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

void HistoryWindow::PrepareOpening() {
  ui_->beforeRadio->setChecked(true);
  mode_ = DateFilterMode::Before;
  ui_->secondDate->setEnabled(false);
  lastRow_ = -1;
  ui_->showMessageButton->setEnabled(false);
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
  lastRow_ = -1;
  ui_->showMessageButton->setEnabled(false);
  const DateFilter filter{mode_, TimePointOf(*ui_->firstDate), TimePointOf(*ui_->secondDate)};
  for (const store::HistoryRecord& record : app_.history.Snapshot()) {
    if (!PassesFilter(record, filter)) continue;
    AddRow(RowOf(record, app_.Texts));
    bodies_.push_back(StripTags(record.body));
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
  }
  return QDialog::eventFilter(watched, event);
}

void HistoryWindow::ShowMessage() {
  if (lastRow_ < 0 || lastRow_ >= static_cast<int>(bodies_.size())) return;
  std::string body = bodies_[lastRow_];
  std::erase(body, '\r');
  bodyDialog_->SetBody(body);
  RunModal(*bodyDialog_);
}

void HistoryWindow::ClearHistory() {
  ui_->historyList->setRowCount(0);
  bodies_.clear();
  lastRow_ = -1;
  ui_->clearHistoryButton->setEnabled(false);
  ui_->showMessageButton->setEnabled(false);
  store::HistoryStore::Clear(app_.PathOf(store::HistoryStore::kFileName), app_.history);
}

void HistoryWindow::ApplyTexts() {
  ApplyControlTexts(app_.Texts, *this, kFirstTextId,
                    {app_.Texts.TitleControlId(), 1005, 1056, 1057, 1058, 1054, 1052, 1047, 1007});
  for (int column = 0; column < kColumnCount; ++column) {
    std::string header = app_.Texts.GetText(kFirstHeaderTextId + column, kHeaders[column]);
    ui_->historyList->horizontalHeaderItem(column)->setText(ToQt(header));
  }
}

void HistoryWindow::showEvent(QShowEvent* event) {
  ApplyTexts();
  QDialog::showEvent(event);
  FillReasonColumn();
}

}  // namespace ui
