#include "tests/support/scripted_peer.h"

#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/peer_stream.h"

namespace testsupport {

PeerStep Send(std::string bytes) { return {PeerStep::Kind::Send, std::move(bytes)}; }
PeerStep SendInPieces(std::string bytes, size_t pieceSize, int pauseMs) {
  return {PeerStep::Kind::Send, std::move(bytes), pieceSize, pauseMs};
}
PeerStep Expect(std::string bytes) { return {PeerStep::Kind::Expect, std::move(bytes)}; }
PeerStep ExpectPrefix(std::string prefix) {
  return {PeerStep::Kind::ExpectPrefix, std::move(prefix)};
}
PeerStep Drop() { return {PeerStep::Kind::Drop, ""}; }
PeerStep Hang() { return {PeerStep::Kind::Hang, ""}; }
PeerStep StartTls() { return {PeerStep::Kind::StartTls, ""}; }

struct ScriptedPeer::Link {
  PeerStream stream;
  std::string unread;  // received but not yet matched by an Expect
};

namespace {

// Bytes as a failure message shows them: escaped line ends, long runs cut short.
std::string Shown(const std::string& bytes) {
  constexpr size_t kShown = 200;
  std::string text;
  for (char c : bytes.substr(0, kShown)) {
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else
      text += c;
  }
  return "\"" + text + (bytes.size() > kShown ? "\"..." : "\"");
}

SSL_CTX* ServerContext(const PeerOptions& options) {
  if (options.certFile.empty()) return nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, options.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("ScriptedPeer: cannot load " + options.certFile);
  }
  return ctx;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script, PeerOptions options)
    : script_(std::move(script)), options_(std::move(options)) {
  tls_ = ServerContext(options_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  listener_.Stop();
  thread_.join();
  SSL_CTX_free(tls_);
}

bool ScriptedPeer::WaitDone(int timeoutMs) {
  std::unique_lock lock(mutex_);
  return doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return done_; });
}

std::string ScriptedPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> ScriptedPeer::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

int ScriptedPeer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int ScriptedPeer::FailedHandshakes() const {
  std::lock_guard lock(mutex_);
  return failedHandshakes_;
}

void ScriptedPeer::Fail(const std::string& text) {
  std::lock_guard lock(mutex_);
  failures_.push_back(text);
  aborted_ = true;
}

void ScriptedPeer::Finish(bool aborted) {
  std::lock_guard lock(mutex_);
  if (aborted) aborted_ = true;
  done_ = true;
  doneChanged_.notify_all();
}

void ScriptedPeer::Run() {
  // A client that hangs up makes TLS writes raise SIGPIPE; keep it on this thread.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  size_t step = 0;
  while (step < script_.size()) {
    int fd = Accept();
    if (fd < 0) return Finish(true);
    step = PlayConnection(fd, step);
    std::lock_guard lock(mutex_);
    if (aborted_) break;
  }
  Finish(false);
}

int ScriptedPeer::Accept() {
  int fd = listener_.Accept(SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  std::lock_guard lock(mutex_);
  ++connections_;
  return fd;
}

// Plays steps from index step on this connection; returns where the next connection starts.
size_t ScriptedPeer::PlayConnection(int fd, size_t step) {
  Link link{PeerStream(fd, listener_.StopFd())};
  bool secure = !options_.implicitTls || link.stream.AcceptTls(tls_, options_.expectTimeoutMs);
  while (secure && step < script_.size()) {
    const PeerStep& current = script_[step++];
    if (current.kind == PeerStep::Kind::Drop) return step;
    if (current.kind == PeerStep::Kind::StartTls) {
      secure = link.stream.AcceptTls(tls_, options_.expectTimeoutMs);
      continue;
    }
    if (!PlayStep(link, current)) return script_.size();
    if (current.kind == PeerStep::Kind::Hang) return step;
  }
  if (!secure) {
    {
      std::lock_guard lock(mutex_);
      ++failedHandshakes_;
    }
    Drain(link);  // a client that ignores its own refusal would show here
    while (step < script_.size() && script_[step].kind != PeerStep::Kind::Drop) ++step;
    return step < script_.size() ? step + 1 : step;
  }
  Drain(link);
  return step;
}

bool ScriptedPeer::PlayStep(Link& link, const PeerStep& step) {
  switch (step.kind) {
    case PeerStep::Kind::Send: {
      size_t piece = step.pieceSize == 0 ? step.bytes.size() : step.pieceSize;
      for (size_t at = 0; at < step.bytes.size(); at += piece) {
        if (!link.stream.Write(std::string_view(step.bytes).substr(at, piece))) {
          Fail("client went away while sending " + Shown(step.bytes));
          return false;
        }
        if (step.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
      }
      return true;
    }
    case PeerStep::Kind::Expect:
    case PeerStep::Kind::ExpectPrefix:
      return ExpectBytes(link, step);
    case PeerStep::Kind::Hang:
      Drain(link);
      return true;
    default:
      return true;
  }
}

bool ScriptedPeer::ExpectBytes(Link& link, const PeerStep& step) {
  const std::string& want = step.bytes;
  const bool wholeLine = step.kind == PeerStep::Kind::ExpectPrefix;
  size_t checked = 0;  // bytes already known to agree with want
  for (;;) {
    const std::string& have = link.unread;
    size_t common = std::min(have.size(), want.size());
    // Judge as soon as the bytes so far part from what is wanted, so that a wrong command
    // fails at once instead of after the time-out.
    bool parted = have.compare(checked, common - checked, want, checked, common - checked) != 0;
    checked = common;
    size_t matched = 0;
    if (!parted && !wholeLine && have.size() >= want.size()) {
      matched = want.size();
    } else if (!parted && wholeLine) {
      size_t lineEnd = have.find('\n');
      matched = lineEnd == std::string::npos ? 0 : lineEnd + 1;
      parted = matched > 0 && matched < want.size();
    }
    if (parted) {
      size_t lineEnd = have.find('\n');
      Fail("expected " + Shown(want) + ", got " + Shown(have.substr(0, lineEnd + 1)));
      return false;
    }
    if (matched > 0) {
      link.unread.erase(0, matched);
      return true;
    }
    if (!ReadMore(link, want)) return false;
  }
}

bool ScriptedPeer::ReadMore(Link& link, const std::string& waitingFor) {
  std::string chunk;
  PeerRead result = link.stream.Read(&chunk, options_.expectTimeoutMs);
  if (result == PeerRead::Data) {
    link.unread += chunk;
    std::lock_guard lock(mutex_);
    received_ += chunk;
    return true;
  }
  if (result == PeerRead::Stopped) {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    return false;
  }
  Fail((result == PeerRead::TimedOut ? "timed out waiting for " : "client closed before ") +
       Shown(waitingFor) + (link.unread.empty() ? "" : ", got " + Shown(link.unread)));
  return false;
}

void ScriptedPeer::Drain(Link& link) {
  std::string chunk;
  // Bounded by the stop pipe only: a test that leaves a client open ends it by
  // destroying the peer.
  while (link.stream.Read(&chunk, -1) == PeerRead::Data) {
    std::lock_guard lock(mutex_);
    received_ += chunk;
    chunk.clear();
  }
}

}  // namespace testsupport
