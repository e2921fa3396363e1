#include "mailfilter/ui/tray_presence.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <ctime>

#include "mailfilter/engine/person.h"
#include "mailfilter/ui/message_box.h"
#include "mailfilter/ui/resources.h"

namespace ui {
namespace {

QString Qt8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool TrayPresence::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Text ids of the menu's entries, in menu order, and their English defaults.
constexpr int kFirstMenuTextId = 26001;
constexpr const char* kMenuTexts[] = {"Configuration...", "Check Now", "Mail History...",
                                      "Start at login", "Quit"};

TrayPresence::TrayPresence(Handlers handlers, AutostartEntry autostart,
                           const lang::LanguageTexts& texts)
    : handlers_(std::move(handlers)),
      texts_(texts),
      autostart_(std::move(autostart)),
      menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
  InitResources();
  auto add = [this](const char* text, const std::function<void()>& handler) {
    QAction* action = menu_->addAction(QString::fromLatin1(text));
    connect(action, &QAction::triggered, this, [handler] {
      if (handler) handler();
    });
    return action;
  };
  add("Configuration...", handlers_.showConfiguration);
  add("Check Now", handlers_.checkNow);
  add("Mail History...", handlers_.showHistory);
  menu_->addSeparator();
  startAtLogin_ = menu_->addAction(QStringLiteral("Start at login"));
  startAtLogin_->setCheckable(true);
  startAtLogin_->setChecked(autostart_.Enabled());
  connect(startAtLogin_, &QAction::toggled, this, &TrayPresence::ToggleStartAtLogin);
  menu_->addSeparator();
  add("Quit", handlers_.quit);
  ApplyTexts();
  connect(menu_.get(), &QMenu::aboutToShow, this, &TrayPresence::ApplyTexts);

  icon_->setIcon(ProgramIcon());
  icon_->setToolTip(Qt8(lastChecks_.Tooltip()));
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            // The context menu answers the right button by itself.
            if (reason != QSystemTrayIcon::Context && handlers_.showConfiguration)
              handlers_.showConfiguration();
          });
  icon_->show();
}

TrayPresence::~TrayPresence() = default;

void TrayPresence::ApplyTexts() {
  int entry = 0;
  for (QAction* action : menu_->actions()) {
    if (action->isSeparator()) continue;
    action->setText(Qt8(texts_.GetText(kFirstMenuTextId + entry, kMenuTexts[entry])));
    ++entry;
  }
}

void TrayPresence::ToggleStartAtLogin(bool on) {
  std::string why;
  if (on ? autostart_.Enable(&why) : autostart_.Disable(&why)) return;
  ShowMessageBox(nullptr,
                 "The login start entry " + autostart_.Path() + " cannot be changed: " + why,
                 kProgramCaption, engine::MessageIcon::Exclamation);
  const QSignalBlocker quiet(startAtLogin_);
  startAtLogin_->setChecked(autostart_.Enabled());
}

void TrayPresence::CheckFinished(const std::vector<engine::SessionReport>& reports) {
  lastChecks_.Update(reports, std::time(nullptr));
  icon_->setToolTip(Qt8(lastChecks_.Tooltip()));
  for (const engine::SessionReport& report : reports)
    if (std::optional<Notice> notice = NoticeFor(report, texts_)) Notify(*notice);
}

void TrayPresence::Notify(const Notice& notice) {
  sent_.push_back(notice.summary);
  if (notifier_.Notify(Qt8(notice.summary), Qt8(notice.body), notice.failure)) return;
  icon_->showMessage(Qt8(notice.summary), Qt8(notice.body),
                     notice.failure ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

}  // namespace ui
