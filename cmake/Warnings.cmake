# Warnings for every target of the project; -Werror when KV_WERROR is on (CI).
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2 -Wundef -Wcast-qual)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string at -O3 (a known false positive).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(KV_WERROR)
  add_compile_options(-Werror)
endif()
if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
