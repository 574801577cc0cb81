# How the system's programs (the exits, the host, their tools) are linked: KV_LINK.
#
#   static   everything linked in: the C and C++ runtimes and ncurses, where their static
#            libraries are installed (else as `runtime`). The developer build's: each exit is a
#            process of its own, started for every step of an installation, and a static program
#            has no shared library to load and relocate.
#   runtime  the C++ runtime (libstdc++, libgcc) linked in, the C library and ncurses shared:
#            the Debian package's (debian/rules). A security update of the C library or of ncurses
#            reaches the programs without a rebuild, and the package depends on the versions it
#            was built against; the C++ runtime is the compiler's, which the package's build
#            fixes anyway, and linked in it spares every start the largest library to relocate.
#   shared   nothing linked in. The sanitizer build is always linked so: the sanitizers replace
#            the allocation functions of the shared C library.
#
# A static program reads locales through the C library of the machine it was built on, which is
# the machine it runs on in a developer's build. It makes no password-database lookup (NSS, which
# a static program cannot load soundly): the home folder, when HOME is not set, comes from
# /etc/passwd itself (os2/dos/names.cpp), whichever way the programs are linked.
set(KV_LINK static CACHE STRING "How the programs are linked: static, runtime or shared (cmake/Programs.cmake)")
set_property(CACHE KV_LINK PROPERTY STRINGS static runtime shared)
if(NOT KV_LINK MATCHES "^(static|runtime|shared)$")
  message(FATAL_ERROR "KV_LINK is '${KV_LINK}': static, runtime or shared")
endif()
set(kv_link ${KV_LINK})
if(KV_SANITIZE)
  set(kv_link shared)
endif()

# The static libraries of the C library and ncurses, when the programs are linked fully static
# and every one of them is installed: os2/pm links KV_STATIC_NCURSES in place of the shared ncurses.
set(KV_STATIC_NCURSES "")
if(kv_link STREQUAL static)
  find_library(KV_LIBC_STATIC NAMES libc.a)
  find_library(KV_NCURSESW_STATIC NAMES libncursesw.a)
  find_library(KV_TINFO_STATIC NAMES libtinfo.a)
  if(KV_LIBC_STATIC AND KV_NCURSESW_STATIC AND KV_TINFO_STATIC)
    set(KV_STATIC_NCURSES ${KV_NCURSESW_STATIC} ${KV_TINFO_STATIC})
  else()
    set(kv_link runtime)
  endif()
endif()

if(NOT kv_link STREQUAL shared)
  # Each function and object in a section of its own, so that a program leaves out what it
  # never calls: a smaller program is mapped and faulted in faster.
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# kv_program(TARGET [SHARED_LIBS]): one of the system's programs, linked as KV_LINK says. A
# program that links a shared library of the system (kvhost: libcrypto, which must get the
# distribution's fixes) is never linked fully static: it carries the C++ runtime at most.
function(kv_program target)
  cmake_parse_arguments(P "SHARED_LIBS" "" "" ${ARGN})
  if(kv_link STREQUAL static AND NOT P_SHARED_LIBS)
    target_link_options(${target} PRIVATE -static -Wl,--gc-sections)
  elseif(NOT kv_link STREQUAL shared)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  endif()
endfunction()
