// Where a copy goes in the quarantine folder: one folder per local day, and a file name
// that shows the time, the account and the reason, so that the folder can be read
// without the program: "2026-12-24/083012-work-23004-7.eml".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// The account name (or the server, for an unnamed account) as a piece of a file name:
// letters, digits, "." , "_" and "-" stay, every other byte becomes "_", at most 40 bytes;
// "account" when nothing is left.
std::string FileNamePiece(std::string_view accountName);

// The reason id at the start of a history reason ("23004 ..." gives "23004"); "0" when
// the reason starts with no digit.
std::string ReasonIdOf(std::string_view reason);

// The copy's path relative to the quarantine folder, in local time.
std::string CopyFileName(int64_t savedAt, std::string_view account, std::string_view reason,
                         uint64_t id);

}  // namespace store
