#include "tests/gui/popupshield/desktop_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QImage>
#include <cstdlib>
#include <thread>

namespace shieldtest {

using namespace std::chrono_literals;

std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The whole screen as the person would see it.
void SaveScreenshot(const std::string& display, const std::string& name) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        screen->width_in_pixels, screen->height_in_pixels, ~0u),
                          nullptr);
  if (image != nullptr) {
    const QImage picture(xcb_get_image_data(image), screen->width_in_pixels,
                         screen->height_in_pixels, QImage::Format_RGB32);
    QDir().mkpath(VANTREL_BINARY_DIR "/screenshots");
    EXPECT_TRUE(picture.copy().save(
        QString::fromStdString(VANTREL_BINARY_DIR "/screenshots/" + name + ".png")));
  }
  std::free(image);
  xcb_disconnect(c);
}

}  // namespace shieldtest
