# Warnings for every target of this repository: -Wall -Wextra -Wpedantic,
# errors unless AUTOLOGON_WERROR is off.
function(autologon_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${AUTOLOGON_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                             $<$<BOOL:${AUTOLOGON_WERROR}>:-Werror>)
  endif()
endfunction()
