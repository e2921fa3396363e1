// The machine-wide registry hive, kept in one SQLite file.
//
// Key paths use "\" between their parts and compare without regard to letter case
// ("HKLM\Software\Vantrel\Orvik\Zelmar" and "hklm\SOFTWARE\vantrel\orvik\zelmar" are the
// same key). A leading "HKLM\" or "HKEY_LOCAL_MACHINE\" is optional. Values are REG_SZ
// (text) or REG_DWORD (32-bit unsigned). Both programs may read and write the hive at
// the same moment; a missing or unreadable hive behaves as an empty registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegType { String, Dword };

struct RegValue {
  std::string name;
  RegType type = RegType::String;
  std::string text;    // REG_SZ data
  uint32_t dword = 0;  // REG_DWORD data
};

class Registry {
 public:
  // VANTREL_REGISTRY, else $XDG_DATA_HOME/vantrel/registry.db (~/.local/share/...).
  static std::string DefaultHivePath();

  explicit Registry(std::string hivePath = DefaultHivePath());
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::string& HivePath() const { return path_; }

  // Opening an existing key: false when it is missing.
  bool KeyExists(const std::string& key);
  // Creates the key and every missing parent; false when the hive cannot be written.
  bool CreateKey(const std::string& key);

  // The text of a REG_SZ value. Fails (nullopt) when the key or value is missing, the
  // value is not REG_SZ, or the text with its terminating zero needs more than
  // bufferSize bytes (the caller's buffer).
  std::optional<std::string> QueryString(const std::string& key, const std::string& name,
                                         size_t bufferSize);
  std::optional<uint32_t> QueryDword(const std::string& key, const std::string& name);
  // The value whatever its type and length (for tools that show the hive).
  std::optional<RegValue> QueryValue(const std::string& key, const std::string& name);

  // Setting a value needs the key to exist (as with an opened key handle).
  bool SetString(const std::string& key, const std::string& name, const std::string& text);
  bool SetDword(const std::string& key, const std::string& name, uint32_t value);
  // value.name names the value; its type says which of text and dword is stored.
  bool SetValue(const std::string& key, const RegValue& value);

  // Every value of the key, in name order; empty when the key is missing.
  std::vector<RegValue> ListValues(const std::string& key);
  bool DeleteValue(const std::string& key, const std::string& name);
  // Deletes the key with its values and subkeys.
  bool DeleteKey(const std::string& key);

  // Whether the last call failed because another program held the hive locked past the
  // wait (a writer in rollback-journal mode holds it exclusively): worth trying again,
  // unlike a missing key or a damaged file.
  bool Busy() const { return busy_; }

 private:
  struct Db;
  bool Open(bool forWriting);
  bool CreateKeyLocked(const std::string& key);
  bool SetValueLocked(const std::string& key, const RegValue& value);
  template <typename Result>
  Result Noted(Result result);
  std::string path_;
  std::unique_ptr<Db> db_;
  bool busy_ = false;
};

// The key of the suite, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kProductKey = "Software\\Vantrel\\Orvik\\Zelmar";

}  // namespace platform
