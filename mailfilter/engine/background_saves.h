// Saves a check need not wait for where it stands: each runs on a thread of its own, under
// the key of the mailbox it is of, and is waited for before anything that reads what it
// writes (the mailbox's next batch, the end of its session).
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace engine {

class BackgroundSaves {
 public:
  BackgroundSaves() = default;
  ~BackgroundSaves();  // waits for every save still running
  BackgroundSaves(const BackgroundSaves&) = delete;
  BackgroundSaves& operator=(const BackgroundSaves&) = delete;

  // Runs save on a thread, after the save of key before it has ended; runs it here when
  // no thread can be had.
  void Start(const std::string& key, std::function<void()> save);
  // Returns once no save of key is running. Any thread may wait, any number at once.
  void Wait(const std::string& key);
  void WaitAll();

 private:
  struct Running {
    std::shared_future<void> done;
    uint64_t number = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Running> running_;
  uint64_t started_ = 0;
};

}  // namespace engine
