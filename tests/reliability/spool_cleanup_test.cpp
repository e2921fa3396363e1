// A session whose server hangs up in the middle of a mailbox larger than the session
// holds in memory: the texts it had put in its spool are gone with the session, and the
// spool was its owner's alone while it was there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/engine/session_factory.h"
#include "tests/reliability/model_server.h"
#include "tests/reliability/verdict_batch.h"
#include "tests/support/session_rig.h"
#include "tests/support/temp_dir.h"

namespace reliability {
namespace {

constexpr int kMessages = 12;
constexpr size_t kMessageBytes = 1 << 20;  // twelve of them are more than a session holds

std::vector<std::string> LargeMessages() {
  std::vector<std::string> messages;
  for (int n = 1; n <= kMessages; ++n) {
    std::string message = "From: sender" + std::to_string(n) + "@example.com\r\nSubject: big " +
                          std::to_string(n) + "\r\nX-Verdict: keep\r\n\r\n";
    while (message.size() < kMessageBytes) message += "a line of a long message\r\n";
    messages.push_back(std::move(message));
  }
  return messages;
}

// The descriptors of this process open on a file in folder, by number.
std::vector<std::string> OpenIn(const std::string& folder) {
  std::vector<std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(folder + "/", 0) == 0) open.push_back(entry.path().string());
  }
  return open;
}

struct SpoolSeen {
  bool seen = false;
  bool private_ = true;  // 0600, this user's, without a name
};

// Looks at the spools open while the session runs, through their /proc links.
void LookAtSpools(const std::string& folder, SpoolSeen* seen) {
  for (const std::string& link : OpenIn(folder)) {
    const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // closed in between
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      seen->seen = true;
      seen->private_ = seen->private_ && (st.st_mode & 07777) == 0600 && st.st_uid == ::geteuid() &&
                       st.st_nlink == 0;
    }
    ::close(fd);
  }
}

TEST(SpoolCleanupTest, ASessionCutOffMidwayLeavesNoSpoolBehind) {
  for (char kind : {'P', 'I'}) {
    SCOPED_TRACE(kind);
    testsupport::TempDir dir;
    ModelServer server(kind, LargeMessages(),
                       {kind == 'P' ? "RETR 11" : "FETCH 11", Fault::Drop, "", "", 0});
    engine::SessionConfig config;
    config.protocol = &engine::ProtocolForLetter(kind);
    config.accountName = "Faults";
    config.host = "127.0.0.1";
    config.port = server.Port();
    config.userName = "bob";
    config.password = "secret";
    config.timeoutMs = 5000;
    testsupport::ScriptedPerson person;
    VerdictBatch batch;
    engine::SessionServices services;
    services.person = &person;
    services.batch = &batch;
    services.spoolFolder = dir.Path();
    auto session = engine::MakeSession(config, services);
    ASSERT_TRUE(session->Connect()) << session->Status();
    session->StartStep();
    SpoolSeen seen;
    while (session->IsRunning()) {
      LookAtSpools(dir.Path(), &seen);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    session->WaitUntilFinished();

    EXPECT_EQ(batch.Calls(), 0) << "the server hung up before the mailbox was whole";
    EXPECT_TRUE(seen.seen) << "the session never spooled: the test shows nothing";
    EXPECT_TRUE(seen.private_);
    EXPECT_EQ(OpenIn(dir.Path()), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
}

}  // namespace
}  // namespace reliability
