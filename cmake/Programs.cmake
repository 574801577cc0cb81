option(KV_STATIC_RUNTIME "Link the C++ runtime into the programs statically" ON)

# kv_program(TARGET): one of the system's programs (the exits, the host, their tools). Each exit
# is started as a process of its own for every step of an installation, and loading the shared
# C++ runtime is the larger part of a process's start, so the programs carry their runtime.
# The sanitizer build keeps it shared: the sanitizers replace its allocation functions.
function(kv_program target)
  if(KV_STATIC_RUNTIME AND NOT KV_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
