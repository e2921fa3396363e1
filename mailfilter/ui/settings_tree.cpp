#include "mailfilter/ui/settings_tree.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {
namespace {

struct NodeSpec {
  const char* label;
  int parent;  // index of the parent node, -1 for a root node
  int code;
};

// Insertion order: also the order of the icons and of the label ids 15001-15017.
constexpr NodeSpec kNodes[SettingsTree::kNodeCount] = {
    {"Mail Setup", -1, 0},
    {"Add new e-mail account", 0, 1},
    {"View or Change existing e-mail account", 0, 2},
    {"Delete account", 0, 3},
    {"Conntection Settings", 0, 4},
    {"Filter Properties", -1, 9},
    {"Levels", 5, 10},
    {"Very High", 6, 11},
    {"High", 6, 12},
    {"Normal", 6, 13},
    {"Low", 6, 14},
    {"Very Low", 6, 15},
    {"Spam Words", 5, 5},
    {"Senders", -1, 16},
    {"Friends List", 13, 6},
    {"Junk List", 13, 7},
    {"Options", -1, 8},
};

constexpr int kCodeRole = Qt::UserRole;

void SetBold(QTreeWidgetItem* item, bool bold) {
  QFont font = item->font(0);
  font.setBold(bold);
  item->setFont(0, font);
}

}  // namespace

SettingsTree::SettingsTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Keep the selection visible while a page has the focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(colours);
}

void SettingsTree::Build(int securityLevel) {
  if (nodes_[0] != nullptr) return;
  for (int i = 0; i < kNodeCount; ++i) {
    const NodeSpec& node = kNodes[i];
    auto* item =
        node.parent < 0 ? new QTreeWidgetItem(this) : new QTreeWidgetItem(nodes_[node.parent]);
    item->setText(0, QString::fromUtf8(node.label));
    item->setToolTip(0, item->text(0));
    item->setData(0, kCodeRole, node.code);
    item->setIcon(
        0,
        QIcon(QStringLiteral(":/mailfilter/icons/node%1.png").arg(i + 1, 2, 10, QLatin1Char('0'))));
    nodes_[i] = item;
    if (LevelOf(node.code) >= 0 && LevelOf(node.code) == securityLevel) MarkLevelNode(item);
  }
}

int SettingsTree::CodeOf(const QTreeWidgetItem* item) {
  return item == nullptr ? -1 : item->data(0, kCodeRole).toInt();
}

int SettingsTree::LevelOf(int nodeCode) {
  return nodeCode >= 11 && nodeCode <= 15 ? 15 - nodeCode : -1;
}

void SettingsTree::MarkLevelNode(QTreeWidgetItem* item) {
  if (levelNode_ != nullptr) SetBold(levelNode_, false);
  SetBold(item, true);
  levelNode_ = item;
}

void SettingsTree::CollapseParents() {
  for (int index : {0, 5, 6, 13}) collapseItem(nodes_[index]);
}

void SettingsTree::mousePressEvent(QMouseEvent* event) {
  QTreeWidget::mousePressEvent(event);
  if (itemAt(event->position().toPoint()) == nullptr) emit emptySpaceClicked();
}

void SettingsTree::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  QTreeWidgetItem* item = currentItem();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && item &&
      LevelOf(CodeOf(item)) >= 0) {
    emit levelKeyPressed(item);
    event->accept();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace ui
