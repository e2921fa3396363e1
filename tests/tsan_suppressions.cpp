// Suppressions built into every test program of a ThreadSanitizer build.
//
// GLib's GMutex and GOnce are futexes of their own and glibc's dynamic loader (which
// iconv uses to load charset converters) locks with its internal locks: ThreadSanitizer
// sees neither, so every access those locks guard inside GLib, GMime and the loader looks
// like a race. Only races whose stacks run through those libraries are suppressed; our own
// code is checked in full, and the MIME tests compare what threads read side by side with
// what one thread reads alone.
#if defined(__SANITIZE_THREAD__)

extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libgmime-3.0.so\n"
         "race:_dl_close_worker\n"
         "race:_dl_open_worker\n";
}

#endif
