# What an installation of the system holds, and the Debian package kovrad-wlan made of it
# (scripts/package.sh). Included at the end of the top-level CMakeLists.txt, once every target
# exists.
#
# kvhost finds everything relative to its own folder, so that a copy unpacked anywhere works:
#   bin/kvhost, bin/kvfyl
#   libexec/kvhost/   the exits search, kvsoft, kvsecu and kvdel (host/child.cpp FindProgram)
#   share/kvhost/     the reference files, the help library, the demo tree and the examples
#                     (host/tree.cpp DataDir)
# These folders are fixed here rather than taken from GNUInstallDirs: a different layout would
# no longer be found.

# The version kvhost --version prints: the project's, set in one place.
target_compile_definitions(kvhostlib PUBLIC KV_VERSION="${PROJECT_VERSION}")

# Installing never builds: scripts/package.sh builds first, and the package test packs a build
# that the test run must not rebuild under the feet of the tests running beside it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(kv_data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS kvhost kvfyl RUNTIME DESTINATION bin)
install(TARGETS search kvsoft kvsecu kvdel RUNTIME DESTINATION libexec/kvhost)
# The window back end's view, beside the exits that start it (where the build has it).
if(TARGET kvpmview)
  install(TARGETS kvpmview RUNTIME DESTINATION libexec/kvhost)
endif()

# The data kvhost lays the demo installation from, as the build gathers it in build/.../data.
install(FILES ${PROJECT_BINARY_DIR}/data/KVRADCTY.DAT ${PROJECT_BINARY_DIR}/data/KVRADFYL.DAT
              ${PROJECT_SOURCE_DIR}/data/KVRIHPLB.HLP
        DESTINATION share/kvhost PERMISSIONS ${kv_data_permissions})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo/c ${PROJECT_SOURCE_DIR}/data/demo/a DESTINATION share/kvhost/demo
        FILE_PERMISSIONS ${kv_data_permissions})
# The example profile and the answers of the demo, beside the data rather than under
# /usr/share/doc, which systems may leave out: `kvhost install --answers
# /usr/share/kvhost/examples/answers` runs the demo unattended.
install(FILES ${PROJECT_SOURCE_DIR}/examples/workstation.profile
        DESTINATION share/kvhost/examples PERMISSIONS ${kv_data_permissions})
# The example profile's drive tree, so that `kvhost install .../workstation.profile --check`
# works where the profile is.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/workstation DESTINATION share/kvhost/examples
        FILE_PERMISSIONS ${kv_data_permissions} PATTERN .gitattributes EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/examples/answers/kvsoft.answers
              ${PROJECT_SOURCE_DIR}/examples/answers/kvsecu.answers
        DESTINATION share/kvhost/examples/answers PERMISSIONS ${kv_data_permissions})

install(FILES ${PROJECT_SOURCE_DIR}/completion/kvhost
        DESTINATION share/bash-completion/completions PERMISSIONS ${kv_data_permissions})

# The Ansible collection, where ansible-core looks for collections installed by the system.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ansible/ansible_collections/kovrad/wlan/
        DESTINATION share/ansible/collections/ansible_collections/kovrad/wlan
        FILE_PERMISSIONS ${kv_data_permissions}
        PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)

# gzip compresses the manual pages and the changelog, as Debian ships them.
find_program(KV_GZIP gzip REQUIRED)
add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)
# The package's own tests (registered here rather than in tests/CMakeLists.txt: they belong to
# the packaging, which this file adds as a whole).
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
