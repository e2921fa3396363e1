// An install folder the second local user owns but cannot write to, for the tests of what
// our programs say on such a folder. Root writes anywhere, so the program under test runs
// as that user (setpriv), with a registry hive naming the folder and a private runtime
// folder, both the user's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct ReadOnlyInstall {
  LocalUser user;
  std::string setpriv;  // the program that runs a command as user
  std::string install;  // mode 0500 until MakeWritable
  std::string hive;     // VANTREL_REGISTRY for the program
  std::string runtime;  // XDG_RUNTIME_DIR for the program

  // setpriv's arguments that run program with arguments as the user.
  std::vector<std::string> AsUser(const std::string& program,
                                  const std::vector<std::string>& arguments = {}) const;
  // Gives the folder its owner's write bit back, so the temporary folder can go.
  void MakeWritable() const;
};

// The folder in dir, with more private folders of the user's in dir named extraFolders;
// nullopt with *whyNot (the reason to skip) when there is no second user or no setpriv, or
// the folders could not be made.
std::optional<ReadOnlyInstall> MakeReadOnlyInstall(const TempDir& dir,
                                                   const std::vector<std::string>& extraFolders,
                                                   std::string* whyNot);

}  // namespace testsupport
