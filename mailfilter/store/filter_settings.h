// The numeric settings of "Settings.ini", section "SETTINGS", keys 10001 and up.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace store {

enum SecurityLevel : int32_t {
  kVeryLow = 0,
  kLow = 1,
  kNormal = 2,
  kHigh = 3,
  kVeryHigh = 4,
};

enum NewSenderAction : int32_t {
  kAskUser = 0,
  kAddToFriends = 1,
  kAddToBlocked = 2,
  kIgnoreSender = 3,
};

enum ConnectionSecurity : int32_t {
  kPlain = 0,     // the plain conversation on ports 110 and 143
  kStartTls = 1,  // STLS / STARTTLS after the greeting, before any credential
  kTls = 2,       // TLS from the first byte (POP3S, IMAPS)
};

// The numbers of section "SETTINGS"; their keys, defaults and bounds are kSettingKeys.
struct FilterSettings {
  int32_t pop3Port;              // 10001
  int32_t imapPort;              // 10002
  int32_t timeoutMinutes;        // 10003
  int32_t checkIntervalMinutes;  // 10004
  int32_t newSenderAction;       // 10005
  int32_t maxAttachmentKB;       // 10006
  int32_t reserved;              // 10007: stored and read back, nothing acts on it
  int32_t securityLevel;         // 10008
  int32_t mailLifeTimeDays;      // 10009
  int32_t connectionSecurity;    // 10010
  int32_t quarantineDays;        // 10011: 0 keeps copies for ever
  int32_t maxMessageMB;          // 10012: larger messages are skipped, never deleted
  // 10013, not on any page: 0 judges by the literal reading alone, without the decoded
  // reading of MIME parts, charsets and HTML beside it.
  int32_t decodedReading;
  int32_t historyDays;  // 10014: 0 keeps the history for ever
  // 10015, not on any page: 0 judges every message on the server again at every check
  // instead of remembering the judgements of kept mail (store/judged_mail_store.h).
  int32_t rememberJudged;

  // Every field at its key's default.
  FilterSettings();

  bool operator==(const FilterSettings&) const = default;
};

// How a key of "SETTINGS" is written back.
enum class KeyWriting {
  kAlways,    // the keys every older version wrote
  kWhenUsed,  // only once the file has it or its value is not the default, so that the
              // file of a user who never touched it stays byte for byte what older
              // versions wrote
};

// One number of "SETTINGS". The file may hold any number; least and most are what the
// program acts on, a value beyond them standing for the nearer one (Bounded).
struct SettingKey {
  int id;
  const char* name;
  int32_t FilterSettings::*field;
  int32_t defaultValue;
  int32_t least;
  int32_t most;
  KeyWriting writing;
};

inline constexpr int32_t kNoLeast = INT32_MIN;
inline constexpr int32_t kNoMost = INT32_MAX;

// In key order: the order they are read and written in.
inline constexpr std::array<SettingKey, 15> kSettingKeys{{
    {10001, "pop3Port", &FilterSettings::pop3Port, 110, kNoLeast, kNoMost, KeyWriting::kAlways},
    {10002, "imapPort", &FilterSettings::imapPort, 143, kNoLeast, kNoMost, KeyWriting::kAlways},
    // A time-out or an interval of 0 minutes would make every wait end at once.
    {10003, "timeoutMinutes", &FilterSettings::timeoutMinutes, 3, 1, kNoMost, KeyWriting::kAlways},
    {10004, "checkIntervalMinutes", &FilterSettings::checkIntervalMinutes, 5, 1, kNoMost,
     KeyWriting::kAlways},
    {10005, "newSenderAction", &FilterSettings::newSenderAction, kAskUser, kNoLeast, kNoMost,
     KeyWriting::kAlways},
    {10006, "maxAttachmentKB", &FilterSettings::maxAttachmentKB, 1000, kNoLeast, kNoMost,
     KeyWriting::kAlways},
    {10007, "reserved", &FilterSettings::reserved, 0, kNoLeast, kNoMost, KeyWriting::kAlways},
    {10008, "securityLevel", &FilterSettings::securityLevel, kVeryHigh, kNoLeast, kNoMost,
     KeyWriting::kAlways},
    {10009, "mailLifeTimeDays", &FilterSettings::mailLifeTimeDays, 5, kNoLeast, kNoMost,
     KeyWriting::kAlways},
    {10010, "connectionSecurity", &FilterSettings::connectionSecurity, kPlain, kNoLeast, kNoMost,
     KeyWriting::kWhenUsed},
    {10011, "quarantineDays", &FilterSettings::quarantineDays, 30, kNoLeast, kNoMost,
     KeyWriting::kWhenUsed},
    // A message of no megabytes at all would skip every message.
    {10012, "maxMessageMB", &FilterSettings::maxMessageMB, 64, 1, kNoMost, KeyWriting::kWhenUsed},
    {10013, "decodedReading", &FilterSettings::decodedReading, 1, kNoLeast, kNoMost,
     KeyWriting::kWhenUsed},
    {10014, "historyDays", &FilterSettings::historyDays, 90, 0, kNoMost, KeyWriting::kWhenUsed},
    {10015, "rememberJudged", &FilterSettings::rememberJudged, 1, kNoLeast, kNoMost,
     KeyWriting::kWhenUsed},
}};

// Every key stands for one field of its own: a field without a key would never be read.
static_assert(sizeof(FilterSettings) == kSettingKeys.size() * sizeof(int32_t));

// The key of field.
const SettingKey& SettingKeyOf(int32_t FilterSettings::*field);

// field of settings held within its key's bounds: the value the program acts on.
int32_t Bounded(const FilterSettings& settings, int32_t FilterSettings::*field);

// A weighted spam expression: "expression>degree" in the file, split at the last ">".
struct SpamWord {
  std::string expression;
  int32_t degree = 0;
};

}  // namespace store
