#include "tests/popupshield/support/shield_fixture.h"

#include <filesystem>

namespace shieldtest {
namespace {

std::string IsolatedHive(const testsupport::TempDir& dir) {
  testsupport::IsolateEnvironment(dir.Path());
  return dir.File("registry.db");
}

}  // namespace

ShieldFixture::ShieldFixture()
    : registry(IsolatedHive(dir)), shield{{}, registry, clock, messages} {}

void ShieldFixture::InstallProduct() {
  registry.CreateKey(platform::kProductKey);
  registry.SetString(platform::kProductKey, "Path", dir.Path());
}

void ShieldFixture::SetValue(const std::string& name, const std::string& text) {
  registry.CreateKey(platform::kProductKey);
  registry.SetString(platform::kProductKey, name, text);
}

std::string ShieldFixture::Value(const std::string& name) {
  return registry.QueryString(platform::kProductKey, name, 260).value_or("<missing>");
}

void ShieldFixture::WriteLanguage(const std::string& name, const std::vector<std::string>& lines) {
  std::filesystem::create_directories(dir.File("Language"));
  std::string text = "[Vantrel]\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  testsupport::WriteFile(dir.File("Language/" + name + ".ini"), text);
}

}  // namespace shieldtest
