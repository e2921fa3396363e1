#include "mailfilter/engine/background_saves.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace engine {

BackgroundSaves::~BackgroundSaves() { WaitAll(); }

void BackgroundSaves::Start(const std::string& key, std::function<void()> save) {
  Wait(key);
  // Shared, so that it is still whole here when the thread could not be started.
  auto job = std::make_shared<std::function<void()>>(std::move(save));
  std::shared_future<void> done;
  try {
    done = std::async(std::launch::async, [job] { (*job)(); }).share();
  } catch (const std::system_error&) {
    (*job)();  // no thread to be had: saved before the check goes on
    return;
  }
  std::lock_guard lock(mutex_);
  running_[key] = {std::move(done), ++started_};
}

void BackgroundSaves::Wait(const std::string& key) {
  Running running;
  {
    std::lock_guard lock(mutex_);
    auto found = running_.find(key);
    if (found == running_.end()) return;
    running = found->second;
  }
  running.done.wait();
  std::lock_guard lock(mutex_);
  auto found = running_.find(key);
  // Another waiter may have let it go already, or a newer save of key taken its place.
  if (found != running_.end() && found->second.number == running.number) running_.erase(found);
}

void BackgroundSaves::WaitAll() {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, running] : running_) keys.push_back(key);
  }
  for (const std::string& key : keys) Wait(key);
}

}  // namespace engine
