#include "platform/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {
namespace {

// The dynamic loader runs a library's initialisers, and those of what it pulls in, under
// a lock of its own that the thread checker cannot see: a library two threads open (GLib,
// under both GMime and the keyring's libsecret) would look as if one thread used what the
// other's initialisers made without waiting for them. Opened under this lock, it does not.
std::mutex& OpenLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  std::lock_guard lock(OpenLock());
  // RTLD_NODELETE: nothing of it is ever unmapped under a thread or a type it registered.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    problem_ = soname_ + " could not be loaded (" + (why ? why : "not found") + ")";
  }
}

void* SharedLibrary::Find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && problem_.empty())
    problem_ = soname_ + " has no function " + name + "; it is not the version this program needs";
  return address;
}

}  // namespace platform
