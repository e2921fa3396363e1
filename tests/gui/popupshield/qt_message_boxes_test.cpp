// The popup shield's real message boxes: the language dialog that raises one is kept above
// other windows, so the box must be as well or it opens out of sight behind it.
#include "popupshield/qt_message_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

namespace shieldtest {
namespace {

TEST(QtMessageBoxesTest, BoxOverATopmostDialogIsKeptAboveItToo) {
  QDialog topmost;
  topmost.setWindowFlag(Qt::WindowStaysOnTopHint);
  topmost.show();

  struct Seen {
    bool found = false;
    bool onTop = false;
    QString caption, text;
  } seen;
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box && ++ticks < 200) return;
    poll.stop();
    if (!box) return;
    seen = {true, box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), box->windowTitle(),
            box->text()};
    box->accept();
  });
  poll.start(10);
  // A CR LF line break (as the Windows-born texts hold them) shows as one line break.
  shield::QtMessageBoxes().Show("Language Settings", "Restart\r\nyour browser",
                                shield::MessageIcon::Information);

  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(seen.onTop);
  EXPECT_EQ(seen.caption, "Language Settings");
  EXPECT_EQ(seen.text, "Restart\nyour browser");
}

}  // namespace
}  // namespace shieldtest
