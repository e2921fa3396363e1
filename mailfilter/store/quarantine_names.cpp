#include "mailfilter/store/quarantine_names.h"

#include <cctype>
#include <ctime>

namespace store {
namespace {

constexpr size_t kMaxAccountPiece = 40;
constexpr size_t kMaxReasonId = 9;

}  // namespace

std::string FileNamePiece(std::string_view accountName) {
  std::string piece;
  for (char c : accountName.substr(0, kMaxAccountPiece)) {
    auto byte = static_cast<unsigned char>(c);
    bool keep = byte < 0x80 && (std::isalnum(byte) || c == '.' || c == '_' || c == '-');
    piece += keep ? c : '_';
  }
  // A name of dots alone would read as the folder itself or its parent.
  if (piece.find_first_not_of('.') == std::string::npos) return "account";
  return piece;
}

std::string ReasonIdOf(std::string_view reason) {
  size_t digits = 0;
  while (digits < reason.size() && digits < kMaxReasonId &&
         std::isdigit(static_cast<unsigned char>(reason[digits])))
    ++digits;
  return digits ? std::string(reason.substr(0, digits)) : "0";
}

std::string CopyFileName(int64_t savedAt, std::string_view account, std::string_view reason,
                         uint64_t id) {
  std::time_t t = static_cast<std::time_t>(savedAt);
  std::tm local{};
  localtime_r(&t, &local);
  char day[16], time[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H%M%S", &local);
  return std::string(day) + "/" + time + "-" + FileNamePiece(account) + "-" + ReasonIdOf(reason) +
         "-" + std::to_string(id) + ".eml";
}

}  // namespace store
