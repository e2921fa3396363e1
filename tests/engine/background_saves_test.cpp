// Saves run beside the check: a wait for a mailbox returns only once its save is done, a
// second save of one mailbox never starts before the first has ended, and the saves of
// other mailboxes are not waited for.
#include "mailfilter/engine/background_saves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundSavesTest, WaitsForItsMailboxOnlyAndKeepsOneMailboxsSavesInOrder) {
  BackgroundSaves saves;
  std::promise<void> releaseFirst;
  std::shared_future<void> firstMayEnd = releaseFirst.get_future().share();
  std::atomic<int> running{0}, overlaps{0}, ended{0};
  std::vector<int> order;  // of mailbox a's saves, each appending after the one before
  auto saveOfA = [&](int number) {
    return [&, number] {
      if (++running > 1) ++overlaps;
      if (number == 1) firstMayEnd.wait();
      order.push_back(number);
      --running;
      ++ended;
    };
  };
  saves.Start("a", saveOfA(1));
  std::atomic<bool> otherDone{false};
  saves.Start("b", [&] { otherDone = true; });
  saves.Wait("b");  // returns although a's save is held
  EXPECT_TRUE(otherDone);

  // The next save of a, and a wait for a on another thread, both wait for the first.
  auto second = std::async(std::launch::async, [&] { saves.Start("a", saveOfA(2)); });
  auto waiter = std::async(std::launch::async, [&] { saves.Wait("a"); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
  EXPECT_EQ(ended, 0);
  releaseFirst.set_value();
  waiter.get();
  second.get();
  saves.Wait("a");
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(overlaps, 0);
}

TEST(BackgroundSavesTest, GoingAwayWaitsForEverySave) {
  std::atomic<int> done{0};
  {
    BackgroundSaves saves;
    for (const char* key : {"a", "b", "c"})
      saves.Start(key, [&] {
        std::this_thread::sleep_for(20ms);
        ++done;
      });
  }
  EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace engine
