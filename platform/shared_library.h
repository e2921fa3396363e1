// A system library opened when it is first needed rather than when the program starts.
// Each library linked at start-up is mapped, relocated and initialised at every run, with
// all the libraries it links in turn; one that only some commands use (the HTTP client of
// the token sign-in, the keyring's client) costs every other command that time for
// nothing. The library is opened by its ABI name ("libcurl.so.4"), and its functions are
// taken with the types its own header declares, so a call through them is checked as a
// direct call would be.
//
// A library once opened stays for the rest of the process: the ones opened this way
// register types and threads of their own that outlive any one use.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Opens soname through the dynamic loader's usual search. Problem() tells why not.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Whether the library and every function asked for so far were found.
  bool Usable() const { return problem_.empty(); }
  // "libcurl.so.4 could not be loaded (...)" or "libcurl.so.4 has no function ...";
  // empty while Usable().
  const std::string& Problem() const { return problem_; }

  // *function = the library's function name; false (and Problem() set) when it has none.
  // Function is the type the library's header gives it: Take(&easyInit, "curl_easy_init")
  // with `decltype(&curl_easy_init) easyInit`.
  template <typename Function>
  bool Take(Function** function, const char* name) {
    void* address = Find(name);
    *function = reinterpret_cast<Function*>(address);
    return address != nullptr;
  }

 private:
  void* Find(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string problem_;
};

}  // namespace platform
