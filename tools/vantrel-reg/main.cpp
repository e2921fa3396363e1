// vantrel-reg: reads and writes the registry hive the two programs share, so that an
// installer script, a test or a person can set up and inspect it from a shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

constexpr const char* kUsage =
    "usage: vantrel-reg get KEY VALUE\n"
    "       vantrel-reg set KEY VALUE DATA\n"
    "       vantrel-reg set --dword KEY VALUE NUMBER\n"
    "       vantrel-reg list KEY\n"
    "       vantrel-reg delete KEY [VALUE]\n"
    "\n"
    "KEY is a path under HKEY_LOCAL_MACHINE such as HKLM\\Software\\Vantrel\\Orvik\\Zelmar;\n"
    "letter case does not matter. set stores REG_SZ text, or with --dword a 32-bit number\n"
    "(decimal or 0x hexadecimal), and creates the key with its parents. The hive file is\n"
    "$VANTREL_REGISTRY, else $XDG_DATA_HOME/vantrel/registry.db.\n";

// Exit codes: 1 for what is missing or cannot be written, 2 for a wrong command line.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int Fail(const std::string& message, int code = kFailed) {
  std::fprintf(stderr, "vantrel-reg: %s\n", message.c_str());
  return code;
}

// A missing key or value, or a failed write, may only mean that the other program holds
// the hive locked: then that is what is said, as something to try again.
int FailFor(const platform::Registry& registry, const std::string& message) {
  if (registry.Busy())
    return Fail("the registry hive " + registry.HivePath() +
                " is locked by another program; try again in a moment");
  return Fail(message);
}

int WrongUse(const std::string& message) {
  return Fail(message + " (see vantrel-reg --help)", kUsageError);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string DataOf(const platform::RegValue& value) {
  return value.type == platform::RegType::Dword ? std::to_string(value.dword) : value.text;
}

bool ParseDword(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

int Get(platform::Registry& registry, const std::vector<std::string>& args) {
  if (args.size() != 2) return WrongUse("get needs KEY and VALUE");
  auto value = registry.QueryValue(args[0], args[1]);
  if (!value) return FailFor(registry, "no value " + Quoted(args[1]) + " under " + args[0]);
  std::printf("%s\n", DataOf(*value).c_str());
  return 0;
}

int Set(platform::Registry& registry, std::vector<std::string> args) {
  platform::RegValue value;
  if (!args.empty() && args[0] == "--dword") {
    args.erase(args.begin());
    if (args.size() != 3) return WrongUse("set --dword needs KEY, VALUE and NUMBER");
    if (!ParseDword(args[2], &value.dword))
      return WrongUse(Quoted(args[2]) + " is no 32-bit number");
    value.type = platform::RegType::Dword;
  } else {
    if (args.size() != 3) return WrongUse("set needs KEY, VALUE and DATA");
    value.text = args[2];
  }
  value.name = args[1];
  if (!registry.CreateKey(args[0]) || !registry.SetValue(args[0], value)) {
    return FailFor(registry, "cannot write the registry hive " + registry.HivePath());
  }
  return 0;
}

int List(platform::Registry& registry, const std::vector<std::string>& args) {
  if (args.size() != 1) return WrongUse("list needs KEY");
  if (!registry.KeyExists(args[0])) return FailFor(registry, "no key " + args[0]);
  for (const platform::RegValue& value : registry.ListValues(args[0])) {
    const char* type = value.type == platform::RegType::Dword ? "REG_DWORD" : "REG_SZ";
    std::printf("%s\t%s\t%s\n", value.name.c_str(), type, DataOf(value).c_str());
  }
  return 0;
}

int Delete(platform::Registry& registry, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return WrongUse("delete needs KEY and perhaps VALUE");
  if (!registry.KeyExists(args[0])) return FailFor(registry, "no key " + args[0]);
  if (args.size() == 2) {
    if (!registry.QueryValue(args[0], args[1])) {
      return FailFor(registry, "no value " + Quoted(args[1]) + " under " + args[0]);
    }
    if (!registry.DeleteValue(args[0], args[1])) {
      return FailFor(registry, "cannot write the registry hive " + registry.HivePath());
    }
    return 0;
  }
  if (!registry.DeleteKey(args[0])) {
    return FailFor(registry,
                   "cannot delete " + args[0] + " from the registry hive " + registry.HivePath());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return WrongUse("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  platform::Registry registry;
  if (command == "get") return Get(registry, args);
  if (command == "set") return Set(registry, args);
  if (command == "list") return List(registry, args);
  if (command == "delete") return Delete(registry, args);
  return WrongUse("unknown command " + Quoted(command));
}
