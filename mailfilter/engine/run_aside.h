// Work a session hands to a thread of its own so as not to wait for it: freeing what a
// large mailbox left (thousands of small pieces, a large unnamed spool whose pages the
// kernel drops on its close). One such thread at a time: the one before is joined first.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace engine {

template <typename Work>
void RunAside(std::thread& thread, Work work) {
  if (thread.joinable()) thread.join();
  try {
    thread = std::thread(std::move(work));
  } catch (const std::system_error&) {
    work();  // no thread to be had: here and now
  }
}

}  // namespace engine
