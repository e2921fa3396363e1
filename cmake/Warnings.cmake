# Our own targets build warning-free; third-party headers come in as SYSTEM.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 reports -Wrestrict on a string literal joined to a temporary std::string at -O2
  # and above, a known false positive in libstdc++ (GCC bug 105329). The code avoids that
  # form, so a Release build is warning-free; a new one stays a warning, not an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()
