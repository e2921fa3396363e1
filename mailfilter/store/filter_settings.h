// The numeric settings of "Settings.ini", section "SETTINGS", keys 10001 and up.
#pragma once

#include <array>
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

struct FilterSettings {
  int32_t pop3Port = 110;            // 10001
  int32_t imapPort = 143;            // 10002
  int32_t timeoutMinutes = 3;        // 10003
  int32_t checkIntervalMinutes = 5;  // 10004
  int32_t newSenderAction = 0;       // 10005
  int32_t maxAttachmentKB = 1000;    // 10006
  int32_t reserved = 0;              // 10007: stored and read back, nothing acts on it
  int32_t securityLevel = 4;         // 10008
  int32_t mailLifeTimeDays = 5;      // 10009
  int32_t connectionSecurity = 0;    // 10010
  int32_t quarantineDays = 30;       // 10011: 0 keeps copies for ever
  int32_t maxMessageMB = 64;         // 10012: larger messages are skipped, never deleted
  int32_t historyDays = 90;          // 10013: 0 keeps the history for ever

  static constexpr int kFirstKey = 10001;
  static constexpr int kCount = 13;
  // The values in key order, and their defaults.
  std::array<int32_t, kCount> Values() const;
  void SetValues(const std::array<int32_t, kCount>& values);
  static std::array<int32_t, kCount> Defaults();

  bool operator==(const FilterSettings&) const = default;
};

// A weighted spam expression: "expression>degree" in the file, split at the last ">".
struct SpamWord {
  std::string expression;
  int32_t degree = 0;
};

}  // namespace store
