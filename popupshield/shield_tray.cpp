#include "popupshield/shield_tray.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "common/qt/qt_text.h"
#include "popupshield/core/shield.h"
#include "popupshield/core/shield_messages.h"
#include "popupshield/core/shown_counts.h"
#include "popupshield/shield_window.h"

namespace shield {
namespace {

constexpr int kDayTimerMs = 60 * 1000;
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

ShieldTray::ShieldTray(Shield& shield, ShieldWindow& window)
    : shield_(shield),
      zones_(menu_.addAction(QString())),
      language_(menu_.addAction(QString())),
      quit_((menu_.addSeparator(), menu_.addAction(QString()))),
      icon_(ShieldIcon()) {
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
  quit_->setText(qtui::ToQt(texts.GetText("20004", "Quit")));
}

}  // namespace shield
