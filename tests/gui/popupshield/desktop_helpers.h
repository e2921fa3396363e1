// Helpers of the tests that drive real programs on an Xvfb desktop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace shieldtest {

// The program's full path from $PATH, or empty.
std::string OnPath(const std::string& program);
// Polls done every 50 ms until it holds or limit has passed.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
// The whole screen of the display as a person would see it, saved as
// <build>/screenshots/<name>.png.
void SaveScreenshot(const std::string& display, const std::string& name);

}  // namespace shieldtest
