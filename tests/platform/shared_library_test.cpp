#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SharedLibraryTest, FunctionsOfALibraryOpenedAtFirstUseWork) {
  platform::SharedLibrary math("libm.so.6");
  decltype(&::cos) cosine = nullptr;
  ASSERT_TRUE(math.Take(&cosine, "cos")) << math.Problem();
  EXPECT_TRUE(math.Usable());
  EXPECT_EQ(math.Problem(), "");
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsNamedInTheProblem) {
  platform::SharedLibrary missing("libvantrel-not-installed.so.9");
  decltype(&::cos) function = &::cos;
  EXPECT_FALSE(missing.Take(&function, "cos"));
  EXPECT_EQ(function, nullptr);
  EXPECT_FALSE(missing.Usable());
  EXPECT_EQ(missing.Problem().rfind("libvantrel-not-installed.so.9 could not be loaded (", 0), 0u)
      << missing.Problem();

  platform::SharedLibrary math("libm.so.6");
  EXPECT_FALSE(math.Take(&function, "vantrel_no_such_function"));
  EXPECT_FALSE(math.Usable());
  EXPECT_EQ(math.Problem(),
            "libm.so.6 has no function vantrel_no_such_function; it is not the version this "
            "program needs");
  // The first problem stays the one reported.
  EXPECT_TRUE(math.Take(&function, "cos"));
  EXPECT_NE(math.Problem().find("vantrel_no_such_function"), std::string::npos);
}

}  // namespace
