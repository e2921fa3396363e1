// The user's time locale (LC_ALL, else LC_TIME, else LANG) as a locale object, so date
// text can be made and read in it from any thread without touching the process's global
// locale.
#pragma once

#include <locale.h>

#include <string>

namespace platform {

// Never null: a locale the machine does not have falls back to "C". The object lives
// for the rest of the process; the same name gives the same object.
locale_t UserTimeLocale();

// The order in which the locale writes day (D), month (M) and year (Y) in its dates,
// read from its date format ("%d.%m.%Y" gives "DMY"); "MDY" when the format does not
// tell.
std::string DateFieldOrder(locale_t locale);

}  // namespace platform
