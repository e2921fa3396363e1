// A Qt plugin the window tests load into a program they start (QT_QPA_GENERIC_PLUGINS=
// boxwatch): every message box the program shows is saved as VANTREL_BOX_WATCH_DIR/box-N.png
// with its caption and text in box-N.txt, and then answered with OK, so that a test can see
// what a person would have seen in a program it does not link.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

namespace {

// Looks for a shown box now and then; the program's own modal loop keeps running the timer.
class BoxWatch : public QTimer {
 public:
  explicit BoxWatch(QString folder) : folder_(std::move(folder)) {
    connect(this, &QTimer::timeout, this, &BoxWatch::Look);
    start(50);
  }

 private:
  void Look() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      const QString name = folder_ + "/box-" + QString::number(++seen_);
      box->grab().save(name + ".png");
      QFile text(name + ".txt");
      if (text.open(QIODevice::WriteOnly))
        text.write((box->windowTitle() + "\n" + box->text() + "\n").toUtf8());
      text.close();
      box->done(QMessageBox::Ok);
    }
  }

  QString folder_;
  int seen_ = 0;
};

}  // namespace

class BoxWatchPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "box_watch.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    if (key.toLower() != "boxwatch") return nullptr;
    return new BoxWatch(qEnvironmentVariable("VANTREL_BOX_WATCH_DIR"));
  }
};

#include "box_watch_plugin.moc"
