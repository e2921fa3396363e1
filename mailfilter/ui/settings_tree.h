// The settings tree of the configuration window: 17 topic nodes, each carrying its node
// code, one of which (the active security level) is drawn bold.
#pragma once

#include <QTreeWidget>
#include <array>

namespace ui {

class SettingsTree : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kNodeCount = 17;
  static constexpr int kFirstLabelId = 15001;

  explicit SettingsTree(QWidget* parent = nullptr);

  // Inserts the nodes (once) and draws the node of securityLevel bold; no node is bold
  // for a level outside 0-4.
  void Build(int securityLevel);

  // Node n (0-16) in insertion order.
  QTreeWidgetItem* Node(int index) const { return nodes_.at(index); }
  static int CodeOf(const QTreeWidgetItem* item);
  // The level a node stands for (15 - code), or -1 for a node that is no level node.
  static int LevelOf(int nodeCode);

  QTreeWidgetItem* LevelNode() const { return levelNode_; }
  // Draws item bold as the active level node and the previous one in normal weight.
  void MarkLevelNode(QTreeWidgetItem* item);

  // Collapses the four parent nodes, as the window's "Close" leaves them.
  void CollapseParents();

 signals:
  // A mouse click on no node at all.
  void emptySpaceClicked();
  // Enter or Space on a level node: chosen as a double click chooses it.
  void levelKeyPressed(QTreeWidgetItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::array<QTreeWidgetItem*, kNodeCount> nodes_{};
  QTreeWidgetItem* levelNode_ = nullptr;
};

}  // namespace ui
