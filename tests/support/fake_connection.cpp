#include "tests/support/fake_connection.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace testsupport {

// The connection a session owns; it plays its part of the shared script.
class FakeConnection : public engine::Connection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeScript> script) : script_(std::move(script)) {}
  bool Send(std::string_view bytes) override { return script_->Send(bytes); }
  engine::ReceiveResult Receive(char* buffer, size_t capacity, int timeoutMs) override {
    return script_->Receive(buffer, capacity, timeoutMs);
  }
  bool StartTls(const std::string&, std::string* why) override { return script_->StartTls(why); }
  void Close() override { script_->Close(); }

 private:
  std::shared_ptr<FakeScript> script_;
};

FakeScript& FakeScript::Transcript(std::string_view text) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty()) continue;
    if (line.rfind("S: ", 0) == 0) {
      Server(line.substr(3) + "\r\n");
    } else if (line.rfind("C: ", 0) == 0) {
      Client(line.substr(3) + "\r\n");
    } else if (line == "DROP") {
      Drop();
    } else if (line == "HANG") {
      Hang();
    } else {
      Fail("bad transcript line: " + line);
    }
  }
  return *this;
}

FakeScript& FakeScript::Server(std::string bytes, size_t pieceSize) {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::FromServer, std::move(bytes), pieceSize});
  return *this;
}

FakeScript& FakeScript::Client(std::string bytes) {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::FromClient, std::move(bytes)});
  return *this;
}

FakeScript& FakeScript::Drop() {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::Drop, {}});
  return *this;
}

FakeScript& FakeScript::Hang() {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::Hang, {}});
  return *this;
}

FakeScript& FakeScript::AcceptTls() {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::Tls, {}, 0, true});
  return *this;
}

FakeScript& FakeScript::RefuseTls(std::string why) {
  std::lock_guard lock(mutex_);
  steps_.push_back({Kind::Tls, std::move(why), 0, false});
  return *this;
}

void FakeScript::RefuseConnect(std::string error) {
  std::lock_guard lock(mutex_);
  refuse_ = true;
  refuseConnect_ = std::move(error);
}

engine::ConnectionFactory FakeScript::Factory() {
  std::shared_ptr<FakeScript> self = shared_from_this();
  return [self](const std::string&, int port, int, engine::TlsMode tls,
                std::string* error) -> std::unique_ptr<engine::Connection> {
    std::lock_guard lock(self->mutex_);
    ++self->connects_;
    self->port_ = port;
    self->tls_ = tls;
    if (self->refuse_) {
      if (error) *error = self->refuseConnect_;
      return nullptr;
    }
    return std::make_unique<FakeConnection>(self);
  };
}

void FakeScript::Fail(const std::string& what) {
  if (mismatch_.empty()) mismatch_ = what;
}

bool FakeScript::Send(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  sent_.append(bytes);
  if (!mismatch_.empty()) return false;
  if (next_ >= steps_.size()) {
    Fail("client sent after the end of the script: " + std::string(bytes));
    return true;
  }
  unread_.append(bytes);
  ReadClient();
  return mismatch_.empty();
}

void FakeScript::ReadClient() {
  while (!unread_.empty() && mismatch_.empty()) {
    if (next_ >= steps_.size() || steps_[next_].kind == Kind::Drop ||
        steps_[next_].kind == Kind::Hang) {
      unread_.clear();  // the peer is gone or no longer reads
      return;
    }
    Step& step = steps_[next_];
    if (step.kind != Kind::FromClient) return;  // read once the server's turn is over
    const std::string_view bytes = unread_;
    size_t take = std::min(bytes.size(), step.bytes.size() - offset_);
    if (bytes.substr(0, take) != std::string_view(step.bytes).substr(offset_, take)) {
      Fail("client sent " + unread_ + " where the script expects " + step.bytes.substr(offset_));
      return;
    }
    unread_.erase(0, take);
    offset_ += take;
    if (offset_ == step.bytes.size()) {
      ++next_;
      offset_ = 0;
    }
  }
}

engine::ReceiveResult FakeScript::Receive(char* buffer, size_t capacity, int timeoutMs) {
  std::unique_lock lock(mutex_);
  ReadClient();
  if (!mismatch_.empty()) return {engine::ReceiveStatus::Error, 0};
  if (next_ >= steps_.size() || steps_[next_].kind == Kind::Drop)
    return {engine::ReceiveStatus::Closed, 0};
  Step& step = steps_[next_];
  if (step.kind == Kind::Hang) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 250)));
    return {engine::ReceiveStatus::TimedOut, 0};
  }
  if (step.kind != Kind::FromServer) {
    Fail("client waited for a reply where the script expects it to " +
         (step.kind == Kind::Tls ? std::string("start TLS") : "send " + step.bytes));
    return {engine::ReceiveStatus::TimedOut, 0};
  }
  size_t take = std::min(capacity, step.bytes.size() - offset_);
  if (step.pieceSize > 0) take = std::min(take, step.pieceSize);
  std::copy_n(step.bytes.data() + offset_, take, buffer);
  offset_ += take;
  if (offset_ == step.bytes.size()) {
    ++next_;
    offset_ = 0;
    ReadClient();  // what the client sent ahead of this reply
  }
  return {engine::ReceiveStatus::Data, take};
}

bool FakeScript::StartTls(std::string* why) {
  std::lock_guard lock(mutex_);
  ReadClient();
  if (next_ >= steps_.size() || steps_[next_].kind != Kind::Tls) {
    Fail("client started TLS where the script does not");
    if (why) *why = "unexpected";
    return false;
  }
  Step& step = steps_[next_++];
  if (!step.accept && why) *why = step.bytes;
  return step.accept;
}

void FakeScript::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::string FakeScript::Sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool FakeScript::Complete() const {
  std::lock_guard lock(mutex_);
  size_t next = next_;
  // Trailing hang-ups and silences have nothing left to play, and neither have the
  // server's last lines to a client that has hung up after its last command (one that
  // does not wait for the reply to a logout that changes nothing): on the wire they go
  // to a closed connection.
  while (next < steps_.size() &&
         (steps_[next].kind == Kind::Drop || steps_[next].kind == Kind::Hang ||
          (closed_ && steps_[next].kind == Kind::FromServer)))
    ++next;
  return next >= steps_.size();
}

std::string FakeScript::Mismatch() const {
  std::lock_guard lock(mutex_);
  return mismatch_;
}

int FakeScript::Connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

int FakeScript::LastPort() const {
  std::lock_guard lock(mutex_);
  return port_;
}

engine::TlsMode FakeScript::LastTlsMode() const {
  std::lock_guard lock(mutex_);
  return tls_;
}

bool FakeScript::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace testsupport
