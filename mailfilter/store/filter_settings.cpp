#include "mailfilter/store/filter_settings.h"

#include <algorithm>

namespace store {

FilterSettings::FilterSettings() {
  for (const SettingKey& key : kSettingKeys) this->*key.field = key.defaultValue;
}

const SettingKey& SettingKeyOf(int32_t FilterSettings::*field) {
  return *std::find_if(kSettingKeys.begin(), kSettingKeys.end(),
                       [field](const SettingKey& key) { return key.field == field; });
}

int32_t Bounded(const FilterSettings& settings, int32_t FilterSettings::*field) {
  const SettingKey& key = SettingKeyOf(field);
  return std::clamp(settings.*field, key.least, key.most);
}

}  // namespace store
