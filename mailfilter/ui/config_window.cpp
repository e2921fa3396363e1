#include "mailfilter/ui/config_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "mailfilter/store/settings_store.h"
#include "mailfilter/ui/account_page.h"
#include "mailfilter/ui/blocked_page.h"
#include "mailfilter/ui/change_account_page.h"
#include "mailfilter/ui/connection_page.h"
#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/delete_account_page.h"
#include "mailfilter/ui/filter_options_page.h"
#include "mailfilter/ui/friends_page.h"
#include "mailfilter/ui/help_page.h"
#include "mailfilter/ui/help_texts.h"
#include "mailfilter/ui/pending_senders_prompt.h"
#include "mailfilter/ui/resources.h"
#include "mailfilter/ui/settings_tree.h"
#include "mailfilter/ui/spam_words_page.h"
#include "ui_config_window.h"

namespace ui {

ConfigWindow::ConfigWindow(store::AppState& app, CheckTrigger& check, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::ConfigWindow>()),
      app_(app),
      check_(check),
      timers_([this](int timerId) { check_.OnMainTimer(timerId, timers_); }) {
  InitResources();
  ui_->setupUi(this);
  // A title bar with a close box that does what "Close" does; above ordinary windows
  // while it is visible; its size follows its contents (longer translations), not the
  // mouse.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setWindowIcon(ProgramIcon());
  CreatePages();
  // Compaction moves the records: an account being changed is then saved as a new one.
  connect(FilterOptions()->CompactButton(), &QPushButton::clicked,
          static_cast<AccountPage*>(pages_[kAccountPage]), &AccountPage::OnDataFilesCompacted);
  ui_->settingsTree->Build(app_.Settings().securityLevel);
  ConnectTree();
  connect(ui_->closeButton, &QPushButton::clicked, this, &ConfigWindow::Close);
  currentPage_ = -1;
  ShowNode(0);
  check_.ArmCheckTimer(timers_);
}

ConfigWindow::~ConfigWindow() = default;

void ConfigWindow::CreatePages() {
  QStackedWidget* stack = ui_->pageStack;
  pages_ = {new HelpPage(stack),
            new AccountPage(app_, stack),
            new ChangeAccountPage(app_, stack),
            new DeleteAccountPage(app_, stack),
            new ConnectionPage(app_, stack),
            new SpamWordsPage(app_, stack),
            new FriendsPage(app_, stack),
            new BlockedPage(app_, stack),
            new FilterOptionsPage(app_, check_, stack)};
  for (QWidget* page : pages_) {
    stack->addWidget(page);
    page->hide();
  }
}

void ConfigWindow::ConnectTree() {
  SettingsTree* tree = ui_->settingsTree;
  connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr) ShowNode(SettingsTree::CodeOf(item));
  });
  connect(tree, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { ShowNode(SettingsTree::CodeOf(item)); });
  connect(tree, &SettingsTree::emptySpaceClicked, this, [this] { ShowNode(currentPage_); });
  connect(tree, &QTreeWidget::itemDoubleClicked, this, &ConfigWindow::SetLevel);
  connect(tree, &SettingsTree::levelKeyPressed, this, &ConfigWindow::SetLevel);
}

void ConfigWindow::ShowNode(int nodeCode) {
  if (currentPage_ >= 0) pages_[currentPage_]->hide();
  currentPage_ = nodeCode;
  if (nodeCode < 1 || nodeCode > 8) {
    // Topic nodes show a help text; for an unknown code the help text stays as it was.
    if (std::optional<int> textId = HelpTextId(nodeCode)) {
      Help()->SetText(HelpText(app_.texts, *textId));
    }
    currentPage_ = kHelpPage;
  }
  ui_->pageStack->setCurrentIndex(currentPage_);
  pages_[currentPage_]->show();
  pages_[currentPage_]->raise();
}

void ConfigWindow::SetLevel(QTreeWidgetItem* item) {
  int level = SettingsTree::LevelOf(SettingsTree::CodeOf(item));
  if (level < 0) return;
  {
    std::lock_guard lock(app_.settingsMutex);
    app_.workingSettings.securityLevel = level;
  }
  ui_->settingsTree->setCurrentItem(item);
  ui_->settingsTree->MarkLevelNode(item);
}

void ConfigWindow::Close() {
  ui_->settingsTree->CollapseParents();
  hide();
  store::SettingsStore::SaveSettings(app_);
}

void ConfigWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  ApplyControlTexts(app_.texts, *this, kFirstTextId, {app_.texts.TitleControlId(), kCloseButtonId});
  // The labels come from the language file alone: the inserted English labels are not
  // their defaults.
  for (int i = 0; i < SettingsTree::kNodeCount; ++i) {
    std::string label = app_.texts.GetText(SettingsTree::kFirstLabelId + i, "");
    ui_->settingsTree->Node(i)->setText(0, ToQt(label));
    // The tree is narrow: a label it cuts is read whole in its tooltip.
    ui_->settingsTree->Node(i)->setToolTip(0, ToQt(label));
  }
  ShowNode(0);
  ui_->settingsTree->setCurrentItem(ui_->settingsTree->Node(0));
  // Senders that waited while nobody could answer are asked about once the window is up.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) AskAboutPendingSenders(app_, NewUserPromptAsker(app_.texts, this));
  });
}

void ConfigWindow::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && currentPage_ >= 0) {
    auto* page = static_cast<ConfigPage*>(pages_[currentPage_]);
    QPushButton* button = page->DefaultButton();
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (!focused && button && button->isVisible()) {
      // A disabled default button answers nothing, as in any dialog.
      if (button->isEnabled()) button->click();
      event->accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

// The title bar's close box (or the window manager's close): the same as "Close". The
// window is hidden, never destroyed: it lives as long as the program.
void ConfigWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (isVisible()) Close();
}

HelpPage* ConfigWindow::Help() const { return static_cast<HelpPage*>(pages_[kHelpPage]); }
ConnectionPage* ConfigWindow::Connection() const {
  return static_cast<ConnectionPage*>(pages_[kConnectionPage]);
}
SpamWordsPage* ConfigWindow::SpamWords() const {
  return static_cast<SpamWordsPage*>(pages_[kSpamWordsPage]);
}
FilterOptionsPage* ConfigWindow::FilterOptions() const {
  return static_cast<FilterOptionsPage*>(pages_[kFilterOptionsPage]);
}
SettingsTree* ConfigWindow::Tree() const { return ui_->settingsTree; }
QPushButton* ConfigWindow::CloseButton() const { return ui_->closeButton; }

}  // namespace ui
