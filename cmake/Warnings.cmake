# Our own targets build warning-free; third-party headers come in as SYSTEM.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
