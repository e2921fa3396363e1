#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vantrel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// The same variables a child program gets from IsolatedEnvironment, set in this process.
void IsolateEnvironment(const std::string& dir) {
  for (const auto& [name, value] : IsolatedEnvironment(dir)) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace testsupport
