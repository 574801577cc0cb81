option(KV_STATIC_RUNTIME "Link the programs statically where the static libraries are installed" ON)

# kv_program(TARGET): one of the system's programs (the exits, the host, their tools). Each exit
# is started as a process of its own for every step of an installation, and loading and
# relocating shared libraries is the larger part of a process's start, so the programs are
# linked fully static: the C and C++ runtimes and ncurses (os2/pm links its static libraries
# where they are installed). Where the C library or ncurses has no static library, the
# programs carry at least the C++ runtime. The sanitizer build stays dynamic: the sanitizers
# replace the allocation functions of the shared C library.
#
# A static program reads locales through the C library of the machine it was built on, which is
# the machine it runs on here, and the Debian package's. It makes no password-database lookup
# (NSS, which a static program cannot load soundly): the home folder, when HOME is not set,
# comes from /etc/passwd itself (os2/dos/names.cpp).
if(KV_STATIC_RUNTIME AND NOT KV_SANITIZE)
  # Each function and object in a section of its own, so that a program leaves out what it
  # never calls: a smaller program is mapped and faulted in faster.
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

#
# kv_program(TARGET SHARED_LIBS): a program that links a shared library of the system (kvhost:
# libcrypto, which must get the distribution's fixes) carries the C++ runtime and loads the C
# library shared.
function(kv_program target)
  cmake_parse_arguments(P "SHARED_LIBS" "" "" ${ARGN})
  if(NOT KV_STATIC_RUNTIME OR KV_SANITIZE)
    return()
  endif()
  find_library(KV_LIBC_STATIC NAMES libc.a)
  if(KV_LIBC_STATIC AND KV_NCURSESW_STATIC AND KV_TINFO_STATIC AND NOT P_SHARED_LIBS)
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
  else()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
