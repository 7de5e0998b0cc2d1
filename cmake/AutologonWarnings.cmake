# Warnings for every target of this repository: -Wall -Wextra -Wpedantic,
# errors unless AUTOLOGON_WERROR is off.
function(autologon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                           $<$<BOOL:${AUTOLOGON_WERROR}>:-Werror>)
endfunction()
