#include "mailfilter/store/filter_settings.h"

namespace store {

std::array<int32_t, FilterSettings::kCount> FilterSettings::Values() const {
  return {pop3Port,        imapPort,     timeoutMinutes, checkIntervalMinutes, newSenderAction,
          maxAttachmentKB, reserved,     securityLevel,  mailLifeTimeDays,     connectionSecurity,
          quarantineDays,  maxMessageMB, historyDays};
}

void FilterSettings::SetValues(const std::array<int32_t, kCount>& values) {
  pop3Port = values[0];
  imapPort = values[1];
  timeoutMinutes = values[2];
  checkIntervalMinutes = values[3];
  newSenderAction = values[4];
  maxAttachmentKB = values[5];
  reserved = values[6];
  securityLevel = values[7];
  mailLifeTimeDays = values[8];
  connectionSecurity = values[9];
  quarantineDays = values[10];
  maxMessageMB = values[11];
  historyDays = values[12];
}

std::array<int32_t, FilterSettings::kCount> FilterSettings::Defaults() {
  return FilterSettings{}.Values();
}

}  // namespace store
