// What a person would see wrong in a window: a label, button, check box or group title
// whose text is wider than its control (cut off), and two controls drawn over each other.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

namespace uitest {

// One line per fault, naming the control by class, object name and text.
std::vector<std::string> LayoutFaults(QWidget& window);

}  // namespace uitest
