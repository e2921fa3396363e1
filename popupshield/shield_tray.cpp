#include "popupshield/shield_tray.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>

#include "common/qt/qt_text.h"
#include "popupshield/core/shield.h"
#include "popupshield/core/shield_messages.h"
#include "popupshield/core/shown_counts.h"
#include "popupshield/shield_window.h"

namespace shield {
namespace {

constexpr int kDayTimerMs = 60 * 1000;
constexpr const char* kAutostartEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Vantrel Popup Shield\n"
    "Comment=Counts the browser popups that were blocked\n"
    "Exec=popupshield\n"
    "Icon=popupshield\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";
constexpr const char* kToolTipDefault =
    "Popup shield*Popups blocked today: %1*This week: %2*In all: %3";

std::string Filled(const std::string& text, const ShownCounts& counts) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '%' && (next == '1' || next == '2' || next == '3')) {
      out += std::to_string(next == '1' ? counts.today : next == '2' ? counts.week : counts.total);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

QIcon ShieldIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath shape;
    shape.moveTo(s * 0.5, s * 0.06);
    shape.lineTo(s * 0.9, s * 0.2);
    shape.cubicTo(s * 0.9, s * 0.6, s * 0.72, s * 0.82, s * 0.5, s * 0.95);
    shape.cubicTo(s * 0.28, s * 0.82, s * 0.1, s * 0.6, s * 0.1, s * 0.2);
    shape.closeSubpath();
    painter.fillPath(shape, QColor(0x1f, 0x5f, 0xa8));
    painter.setPen(QPen(Qt::white, s / 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(s * 0.32, s * 0.34), QPointF(s * 0.68, s * 0.66));
    painter.drawLine(QPointF(s * 0.68, s * 0.34), QPointF(s * 0.32, s * 0.66));
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

platform::AutostartEntry ShieldTray::ShieldAutostartEntry() {
  return platform::AutostartEntry::ForProgram("popupshield", kAutostartEntry);
}

ShieldTray::ShieldTray(Shield& shield, ShieldWindow& window, platform::AutostartEntry autostart)
    : shield_(shield),
      zones_(menu_.addAction(QString())),
      language_(menu_.addAction(QString())),
      autostart_(menu_.addAction(QString())),
      quit_((menu_.addSeparator(), menu_.addAction(QString()))),
      autostartEntry_(std::move(autostart)),
      icon_(ShieldIcon()) {
  autostart_->setObjectName(QStringLiteral("autostart"));
  autostart_->setCheckable(true);
  connect(autostart_, &QAction::toggled, this, [this](bool on) {
    std::string why;
    const bool done = on ? autostartEntry_.Enable(&why) : autostartEntry_.Disable(&why);
    // A refused write leaves the tick as the file is.
    if (!done) autostart_->setChecked(autostartEntry_.Enabled());
  });
  zones_->setObjectName(QStringLiteral("zones"));
  language_->setObjectName(QStringLiteral("language"));
  quit_->setObjectName(QStringLiteral("quit"));
  // Queued, as a posted request is answered: a dialog runs its own loop.
  connect(
      zones_, &QAction::triggered, &window,
      [&window] { window.HandleMessage(kOpenZoneSettingsMessage); }, Qt::QueuedConnection);
  connect(
      language_, &QAction::triggered, &window,
      [&window] { window.HandleMessage(kOpenLanguageSettingsMessage); }, Qt::QueuedConnection);
  connect(quit_, &QAction::triggered, &window, &ShieldWindow::RequestClose, Qt::QueuedConnection);
  connect(&menu_, &QMenu::aboutToShow, this, &ShieldTray::Refresh);
  connect(&window, &ShieldWindow::CountsChanged, this, &ShieldTray::Refresh);
  connect(&dayTimer_, &QTimer::timeout, this, &ShieldTray::Refresh);
  icon_.setContextMenu(&menu_);
  dayTimer_.start(kDayTimerMs);
  Refresh();
}

void ShieldTray::Show() { icon_.show(); }

void ShieldTray::Refresh() {
  const lang::LanguageTexts texts = shield_.Texts();
  const ShownCounts counts = CountsToShow(shield_.state, shield_.clock.Today());
  const std::string tip = texts.GetText("20001", kToolTipDefault);
  icon_.setToolTip(qtui::ToQt(lang::ExpandedLineBreaks(Filled(tip, counts))));
  zones_->setText(qtui::ToQt(texts.GetText("20002", "Zone settings...")));
  language_->setText(qtui::ToQt(texts.GetText("20003", "Language...")));
  autostart_->setText(qtui::ToQt(texts.GetText("20005", "Start at login")));
  const QSignalBlocker quiet(autostart_);
  autostart_->setChecked(autostartEntry_.Enabled());
  quit_->setText(qtui::ToQt(texts.GetText("20004", "Quit")));
}

}  // namespace shield
