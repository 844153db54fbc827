# Warnings for the project's own targets, and the sanitizer switch.
function(quillmere_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILLMERE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(QUILLMERE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
