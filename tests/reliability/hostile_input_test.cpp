// Servers that send too much: a line without end, a message past the size cap, a literal
// or a stream of lines that never stops. The session must end or skip, and its memory
// must stay bounded by the cap, not by what the server chooses to send.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/reliability/model_server.h"
#include "tests/reliability/session_run.h"

namespace reliability {
namespace {

constexpr int64_t kMB = 1 << 20;

bool Holds(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Memory of this process in bytes, from /proc: all it has mapped, or what is resident.
int64_t MemoryBytes(bool resident) {
  std::ifstream statm("/proc/self/statm");
  int64_t mapped = 0, inMemory = 0;
  statm >> mapped >> inMemory;
  return (resident ? inMemory : mapped) * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
}

// The most the memory grew while work ran, sampled every few milliseconds.
template <typename Work>
int64_t PeakGrowth(Work&& work, bool resident = true) {
  const int64_t before = MemoryBytes(resident);
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{before};
  std::thread sampler([&] {
    while (!done) {
      int64_t now = MemoryBytes(resident);
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak - before;
}

struct LongLineCase {
  const char* name;
  char kind;
  std::string exchange;
  std::string head;
};

// A reply line past 64 KB ends the session at once: waiting for its end would let the
// server decide how much memory the line takes.
TEST(HostileInputTest, ReplyLinePast64KbEndsTheSession) {
  const LongLineCase cases[] = {
      {"POP3 greeting", 'P', "greeting", "+OK "},
      {"POP3 STAT", 'P', "STAT", "+OK 3 "},
      {"POP3 RETR status line", 'P', "RETR 1", "+OK "},
      {"IMAP greeting", 'I', "greeting", "* OK "},
      {"IMAP SELECT", 'I', "SELECT", "* 3 EXISTS "},
      {"IMAP FETCH line", 'I', "FETCH 1", "* 1 FETCH (FLAGS ("},
  };
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // More than the socket buffers of both ends can hold (up to some 10 MB on loopback), so
    // that a flood written to its end shows a client that read it all.
    ModelServer server(c.kind, ThreeMessages(), {c.exchange, Fault::Flood, c.head, "x", 32 * kMB});
    SessionRun run = RunSession(server, c.kind, 5000);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_LT(run.elapsed, std::chrono::milliseconds(2500)) << "waited for a time-out";
    EXPECT_TRUE(Holds(run.status, "Connection Error")) << run.status;
    EXPECT_TRUE(Holds(run.status, "too long")) << run.status;
    EXPECT_TRUE(server.DeleteRequests().empty());
    EXPECT_LT(server.FloodWritten(), 32 * kMB);
  }
}

TEST(HostileInputTest, ReplyLineJustUnderTheLimitIsRead) {
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    const std::string head = kind == 'P' ? "+OK " : "* OK ";
    ModelServer server(kind, ThreeMessages(),
                       {"greeting", Fault::Flood, head + std::string(60000, 'x') + "\r\n", "", 0});
    // The flood leaves the server silent after the greeting: the login then times out.
    SessionRun run = RunSession(server, kind, 300);
    EXPECT_TRUE(Holds(run.status, "no answer within the time-out")) << run.status;
    EXPECT_EQ(server.Exchanges().size(), 1u);
  }
}

// Message 2 is spam and too large: it is skipped and named, never judged or deleted, and
// the conversation goes on with message 3.
TEST(HostileInputTest, MessagePastTheCapIsSkippedNamedAndKept) {
  std::vector<std::string> messages = ThreeMessages();
  messages[1] += std::string(3 * kMB / 2, 'y') + "\r\n";
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    ModelServer server(kind, messages);
    SessionRun run = RunSession(
        server, kind, 2000, [](engine::SessionConfig& config) { config.maxMessageBytes = kMB; });
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(Holds(run.status, "Message 2 skipped: larger than 1 MB")) << run.status;
    EXPECT_TRUE(server.DeleteRequests().empty());
    EXPECT_EQ(run.judged, 2u);
    // Nothing marked on IMAP: LOGOUT, never a CLOSE that would expunge others' \Deleted.
    EXPECT_EQ(server.Exchanges().back(), kind == 'P' ? "QUIT" : "LOGOUT");
  }
}

TEST(HostileInputTest, CapComesFromTheSettingInMegabytes) {
  struct Case {
    int32_t setting;
    int64_t bytes;
  };
  const Case cases[] = {{64, 64 * kMB}, {1, kMB}, {0, kMB}, {-5, kMB}, {4096, 4096 * kMB}};
  for (const Case& c : cases) {
    store::FilterSettings settings;
    settings.maxMessageMB = c.setting;
    engine::SessionConfig config =
        engine::ConfigFromAccountLine(engine::ProtocolForLetter('P'), "a|h|u|p", 0, settings);
    EXPECT_EQ(config.maxMessageBytes, c.bytes) << c.setting;
  }
  EXPECT_EQ(store::FilterSettings{}.maxMessageMB, 64);
}

// "+OK n octets" is a hint (RFC 1939 section 7): a server that announces the cap for every
// message and sends a few bytes must not make each fetched message hold the cap.
TEST(HostileInputTest, OverstatedPop3SizesDoNotHoldMemory) {
  std::vector<std::string> messages;
  for (int i = 0; i < 40; ++i) messages.push_back(ThreeMessages()[i % 3]);
  ModelServer server('P', messages);
  server.AnnounceOctets(60 * kMB);
  SessionRun run;
  int64_t growth = PeakGrowth([&] { run = RunSession(server, 'P', 2000); }, /*resident=*/false);
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(run.judged, 40u);
  EXPECT_LT(growth, 512 * kMB) << "mapped for 40 small messages";
}

struct FloodCase {
  const char* name;
  char kind;
  FaultPoint point;
};

// The server sends far more than the cap: an IMAP literal that announces 100 GB, a POP3
// message without its end marker, IMAP untagged lines without a tagged one (each a
// response of its own, which a fetch reads one at a time). Memory grows
// by no more than the cap and the session's fixed buffers, whatever arrives.
TEST(HostileInputTest, EndlessRepliesCannotGrowMemoryPastTheCap) {
  constexpr int64_t kCap = 4 * kMB;
  constexpr int64_t kFlood = 128 * kMB;
  const FloodCase cases[] = {
      {"IMAP endless literal",
       'I',
       {"FETCH 2", Fault::Flood, "* 2 FETCH (FLAGS () BODY[] {99999999999}\r\n", "spam ", kFlood}},
      {"POP3 endless message",
       'P',
       {"RETR 2", Fault::Flood, "+OK 99999999999 octets\r\n", "a line of spam\r\n", kFlood}},
      {"IMAP endless untagged lines",
       'I',
       {"SELECT", Fault::Flood, "", "* OK still selecting\r\n", kFlood}},
      {"IMAP endless untagged lines in a fetch",
       'I',
       {"FETCH 2", Fault::Flood, "", "* OK still fetching\r\n", kFlood}},
      {"POP3 endless line", 'P', {"STAT", Fault::Flood, "+OK ", "9", kFlood}},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelServer server(c.kind, ThreeMessages(), c.point);
    SessionRun run;
    int64_t growth = PeakGrowth([&] {
      run = RunSession(server, c.kind, 1000,
                       [](engine::SessionConfig& config) { config.maxMessageBytes = kCap; });
    });
    EXPECT_TRUE(server.WaitDone());
    EXPECT_LT(growth, 3 * kCap + 32 * kMB) << "after " << server.FloodWritten() << " bytes";
    EXPECT_TRUE(Holds(run.status, "Connection Error")) << run.status;
    EXPECT_TRUE(server.DeleteRequests().empty());
  }
}

}  // namespace
}  // namespace reliability
