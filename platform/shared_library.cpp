#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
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
