#include "platform/user_locale.h"

#include <langinfo.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::string TimeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

locale_t UserTimeLocale() {
  // Kept for the whole run: a caller on another thread may still be using an object
  // handed out earlier, and a process sees only a handful of locale names. The map is
  // never destroyed, so the locales stay reachable (and LeakSanitizer quiet) at exit.
  static std::mutex mutex;
  static auto& locales = *new std::map<std::string, locale_t>;
  const std::string name = TimeLocaleName();
  std::lock_guard lock(mutex);
  auto found = locales.find(name);
  if (found != locales.end()) return found->second;
  locale_t locale = ::newlocale(LC_TIME_MASK, name.c_str(), locale_t{});
  if (locale == locale_t{}) locale = ::newlocale(LC_TIME_MASK, "C", locale_t{});
  locales.emplace(name, locale);
  return locale;
}

std::string DateFieldOrder(locale_t locale) {
  const std::string format = ::nl_langinfo_l(D_FMT, locale);
  std::string order;
  auto add = [&order](char field) {
    if (order.find(field) == std::string::npos) order += field;
  };
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t c = i + 1;
    while (c < format.size() && (format[c] == 'E' || format[c] == 'O' || format[c] == '-' ||
                                 format[c] == '_' || format[c] == '0' || format[c] == '^')) {
      ++c;  // modifiers and flags before the conversion letter
    }
    if (c >= format.size()) break;
    switch (format[c]) {
      case 'd':
      case 'e':
        add('D');
        break;
      case 'm':
      case 'b':
      case 'B':
      case 'h':
        add('M');
        break;
      case 'y':
      case 'Y':
      case 'C':
        add('Y');
        break;
      case 'D':
        add('M');
        add('D');
        add('Y');
        break;
      case 'F':
        add('Y');
        add('M');
        add('D');
        break;
      default:
        break;
    }
    i = c;
  }
  return order.size() == 3 ? order : "MDY";
}

}  // namespace platform
