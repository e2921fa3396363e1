// The popup shield's cost while nothing happens, and how fast it counts a new popup.
//
// On a private Xvfb with 50 top-level windows, none marked, the catch poll runs on its
// real 1 ms Qt timer for 10 s, once reading every title from the server on every tick
// (the plain poll, its timer always running) and once from the title table kept by
// change events, which wakes the timer only while a marked title waits. The CPU time of
// this process and of the X server comes from /proc/<pid>/stat; then windows are renamed
// to marked titles one at a time and the time until each is counted is measured.
//
//   popupshield_bench [seconds]     (build with -DCMAKE_BUILD_TYPE=Release)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/x11/window_titles.h"
#include "popupshield/core/catch_monitor.h"
#include "popupshield/core/shield.h"
#include "popupshield/shield_window.h"

namespace {

constexpr int kWindows = 50;
constexpr int kRenames = 40;

struct Xvfb {
  pid_t pid = -1;
  std::string display;
};

Xvfb StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  return number.empty() ? Xvfb{} : Xvfb{pid, ":" + number};
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Clock : public shield::ShieldClock {
 public:
  shield::CalendarDay Today() const override { return {"2024-05-15", 4}; }
};

class NoMessages : public shield::MessageBoxes {
 public:
  void Show(const std::string&, const std::string&, shield::MessageIcon) override {}
};

// The other programs' windows: made, renamed, kept alive by this connection.
class Windows {
 public:
  explicit Windows(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 12, "_NET_WM_NAME"), nullptr);
    netWmName_ = reply->atom;
    std::free(reply);
    reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "UTF8_STRING"), nullptr);
    utf8_ = reply->atom;
    std::free(reply);
    for (int i = 0; i < kWindows; ++i) {
      const xcb_window_t w = xcb_generate_id(c_);
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root, 0, 0, 50, 50, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
      xcb_map_window(c_, w);
      ids_.push_back(w);
      Rename(i, "Window " + std::to_string(i));
    }
  }
  ~Windows() { xcb_disconnect(c_); }
  void Rename(int i, const std::string& title) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, ids_[static_cast<size_t>(i)], netWmName_, utf8_,
                        8, static_cast<uint32_t>(title.size()), title.data());
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_atom_t netWmName_, utf8_;
  std::vector<xcb_window_t> ids_;
};

struct Result {
  double ownPercent = 0, serverPercent = 0;
  double latencyMedianMs = 0, latencyMaxMs = 0;
  int counted = 0;
};

Result Measure(platform::x11::WindowTitles& titles, Windows& windows, pid_t server,
               double seconds) {
  platform::Registry registry;
  Clock clock;
  NoMessages messages;
  shield::Shield shield{{}, registry, clock, messages};
  shield.state.totalCountText = "0";
  // The program's own window: with the plain poll its timer ticks all the time, with
  // the title table only while a marked title waits.
  shield::ShieldWindow window(shield, &titles);
  window.Initialise();

  // Let the table fill, then measure the idle ticks.
  QTimer::singleShot(200, [] { QCoreApplication::exit(); });
  QCoreApplication::exec();
  const double own0 = CpuSeconds(getpid()), server0 = CpuSeconds(server);
  QElapsedTimer wall;
  wall.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::exit(); });
  QCoreApplication::exec();
  const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  Result result;
  result.ownPercent = 100 * (CpuSeconds(getpid()) - own0) / elapsed;
  result.serverPercent = 100 * (CpuSeconds(server) - server0) / elapsed;

  // Rename to a marked title and wait for the count, one window at a time.
  std::vector<double> latencies;
  for (int i = 0; i < kRenames; ++i) {
    const std::string before = shield.state.totalCountText;
    QElapsedTimer since;
    windows.Rename(i % kWindows, std::string(shield::kCatchMarker) + "Offer " + std::to_string(i));
    since.start();
    while (shield.state.totalCountText == before && since.elapsed() < 1000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    if (shield.state.totalCountText != before) {
      latencies.push_back(static_cast<double>(since.nsecsElapsed()) / 1e6);
    }
  }
  window.CatchPollTimer().stop();
  std::sort(latencies.begin(), latencies.end());
  result.counted = static_cast<int>(latencies.size());
  if (!latencies.empty()) {
    result.latencyMedianMs = latencies[latencies.size() / 2];
    result.latencyMaxMs = latencies.back();
  }
  return result;
}

void Print(const char* name, const Result& r) {
  std::printf("%-36s %7.2f %7.2f %7.2f %9.3f %9.3f %5d/%d\n", name, r.ownPercent, r.serverPercent,
              r.ownPercent + r.serverPercent, r.latencyMedianMs, r.latencyMaxMs, r.counted,
              kRenames);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string hive =
      std::filesystem::temp_directory_path() / ("shield-bench-" + std::to_string(getpid()));
  setenv("VANTREL_REGISTRY", hive.c_str(), 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const Xvfb xvfb = StartXvfb();
  if (xvfb.pid < 0) {
    std::fprintf(stderr, "popupshield_bench: Xvfb did not start\n");
    return 1;
  }
  Result poll, table;
  {
    Windows windows(xvfb.display);
    std::string error;
    auto polled = platform::x11::OpenPolledWindowTitles(xvfb.display, &error);
    auto watched = platform::x11::OpenWatchedWindowTitles(xvfb.display, &error);
    poll = Measure(*polled, windows, xvfb.pid, seconds);
    table = Measure(*watched, windows, xvfb.pid, seconds);
  }
  std::printf("%d top-level windows, none marked, %.0f s on the 1 ms CatchPollTimer\n", kWindows,
              seconds);
  std::printf("%-36s %7s %7s %7s %9s %9s %7s\n", "", "own %", "Xvfb %", "total %", "median ms",
              "max ms", "counted");
  Print("plain poll (all requests pipelined)", poll);
  Print("title table, timer woken by events", table);
  kill(xvfb.pid, SIGTERM);
  waitpid(xvfb.pid, nullptr, 0);
  std::filesystem::remove(hive);
  return 0;
}
