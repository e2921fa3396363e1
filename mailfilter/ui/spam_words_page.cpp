#include "mailfilter/ui/spam_words_page.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "mailfilter/store/settings_store.h"
#include "mailfilter/ui/add_spam_word_dialog.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/long_entries.h"
#include "mailfilter/ui/modal.h"
#include "ui_spam_words_page.h"

namespace ui {
namespace {

constexpr int kValueRole = Qt::UserRole;

std::string ExpressionOf(const std::string& entry) {
  size_t mark = entry.rfind('>');
  return mark == std::string::npos ? entry : entry.substr(0, mark);
}

std::string ValueTextOf(const std::string& entry) {
  size_t mark = entry.rfind('>');
  return mark == std::string::npos ? std::string() : entry.substr(mark + 1);
}

}  // namespace

SpamWordsPage::SpamWordsPage(store::AppState& app, QWidget* parent)
    : ConfigPage(parent),
      ui_(std::make_unique<Ui::SpamWordsPage>()),
      app_(app),
      addDialog_(std::make_unique<AddSpamWordDialog>(app.texts, this)) {
  ui_->setupUi(this);
  ElideLongEntries(*ui_->wordList);
  ui_->wordList->setColumnWidth(0, 200);
  ui_->wordList->setColumnWidth(1, 150);
  ui_->wordList->viewport()->installEventFilter(this);
  std::vector<std::string> entries;
  {
    std::lock_guard lock(app_.settingsMutex);
    entries = app_.spamWordList;
  }
  for (const std::string& entry : entries) {
    AppendRow(ExpressionOf(entry), ValueTextOf(entry), store::SplitSpamWord(entry).degree);
  }
  {
    std::lock_guard lock(app_.spamMutex);
    app_.spam = store::SpamTable::FromWordList(entries);
  }
  connect(ui_->addButton, &QPushButton::clicked, this, &SpamWordsPage::Add);
  connect(ui_->deleteButton, &QPushButton::clicked, this, &SpamWordsPage::DeleteSelected);
  connect(ui_->saveListButton, &QPushButton::clicked, this, &SpamWordsPage::SaveList);
}

SpamWordsPage::~SpamWordsPage() = default;

QTableWidget* SpamWordsPage::WordList() const { return ui_->wordList; }
QPushButton* SpamWordsPage::AddButton() const { return ui_->addButton; }
QPushButton* SpamWordsPage::DeleteButton() const { return ui_->deleteButton; }
QPushButton* SpamWordsPage::SaveListButton() const { return ui_->saveListButton; }

void SpamWordsPage::AppendRow(const std::string& expression, const std::string& valueText,
                              int32_t value) {
  QTableWidget* list = ui_->wordList;
  int row = list->rowCount();
  list->insertRow(row);
  auto* expressionItem = new QTableWidgetItem(QString::fromStdString(expression));
  expressionItem->setData(kValueRole, value);
  list->setItem(row, 0, WithWholeText(expressionItem));
  list->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(valueText)));
}

void SpamWordsPage::Add() {
  addDialog_->Clear();
  if (RunModal(*addDialog_) != QDialog::Accepted) return;
  const std::string& expression = addDialog_->Expression();
  int32_t value = addDialog_->Value();
  AppendRow(expression, std::to_string(value), value);
  std::lock_guard lock(app_.settingsMutex);
  app_.spamWordList.push_back(expression + ">" + std::to_string(value));
}

void SpamWordsPage::DeleteSelected() {
  QTableWidget* list = ui_->wordList;
  QModelIndexList rows = list->selectionModel()->selectedRows();
  while (!rows.isEmpty()) {
    list->removeRow(rows.first().row());
    rows = list->selectionModel()->selectedRows();
  }
  ui_->deleteButton->setEnabled(false);
}

void SpamWordsPage::SaveList() {
  QTableWidget* list = ui_->wordList;
  std::vector<std::string> entries;
  for (int row = 0; row < list->rowCount(); ++row) {
    QTableWidgetItem* item = list->item(row, 0);
    entries.push_back(FromQt(item->text()) + ">" + std::to_string(item->data(kValueRole).toInt()));
  }
  // Words, weights and total are rebuilt together: a total over other rows than the
  // words it divides would misjudge every message.
  store::SpamTable table = store::SpamTable::FromWordList(entries);
  {
    std::lock_guard lock(app_.settingsMutex);
    app_.spamWordList = std::move(entries);
  }
  std::lock_guard lock(app_.spamMutex);
  app_.spam = std::move(table);
}

bool SpamWordsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->wordList->viewport() && event->type() == QEvent::MouseButtonPress) {
    QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    ui_->deleteButton->setEnabled(ui_->wordList->indexAt(at).isValid());
  }
  return ConfigPage::eventFilter(watched, event);
}

void SpamWordsPage::OnVisibilityChanged(bool) {
  ApplyControlTexts(app_.texts, *this, kFirstTextId, {1005, 1027, 1030, 1031});
  QTableWidget* list = ui_->wordList;
  list->horizontalHeaderItem(0)->setText(
      ToQt(app_.texts.GetText(kExpressionHeaderTextId, "Spoam Word")));
  list->horizontalHeaderItem(1)->setText(
      ToQt(app_.texts.GetText(kDegreeHeaderTextId, "Spam Degree")));
}

}  // namespace ui
