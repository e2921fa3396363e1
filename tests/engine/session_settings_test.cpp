// The settings that reach a session outside the check cycle (the account test and the
// restore of a quarantined message build theirs with ApplySettings).
#include <gtest/gtest.h>

#include <climits>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"

namespace engine {
namespace {

// "Settings.ini" is a text file: any number can stand under the time-out key. Minutes
// beyond what an int of milliseconds holds must give the longest wait, not wrap round to
// a negative or tiny time-out that makes the account test fail at once.
TEST(SessionSettingsTest, TimeOutInMillisecondsNeverOverflows) {
  struct Case {
    int32_t minutes;
    int expectedMs;
  } const cases[] = {
      {3, 180000},
      {0, 60000},
      {-5, 60000},
      {INT_MAX / 60000, INT_MAX / 60000 * 60000},
      {INT_MAX / 60000 + 1, INT_MAX},
      {INT32_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    store::FilterSettings settings;
    settings.timeoutMinutes = c.minutes;
    SessionConfig config;
    config.protocol = &ProtocolForLetter('P');
    ApplySettings(config, settings);
    EXPECT_EQ(config.timeoutMs, c.expectedMs) << c.minutes << " minutes";
  }
}

}  // namespace
}  // namespace engine
