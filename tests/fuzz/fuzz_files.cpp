#include "tests/fuzz/fuzz_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fuzzing {
namespace {

struct Folder {
  Folder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
  static Folder folder;
  return folder.path;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  std::string path = ScratchFolder() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Pieces::Pieces(const uint8_t* data, size_t size) {
  if (size == 0) return;
  seed_ = data[0];
  text_ = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
}

size_t Pieces::SizeOf(size_t n) const {
  // A cheap mix of the seed and the piece number: varied, yet the same for one input.
  return 1 + ((seed_ * 31u + n * 17u + (n >> 3)) % 16u);
}

}  // namespace fuzzing
