# What an installation of the system holds: the Debian package kovrad-wlan is made of it
# (debian/, scripts/package.sh). Included at the end of the top-level CMakeLists.txt, once every
# target exists.
#
# kvhost finds everything relative to its own folder, so that a copy unpacked anywhere works:
#   bin/kvhost, bin/kvfyl
#   libexec/kvhost/   the exits search, kvsoft, kvsecu and kvdel (host/child.cpp FindProgram)
#   share/kvhost/     the reference files, the help library and the demo: its drive tree and
#                     its answers (host/tree.cpp DataDir)
# These folders are fixed here rather than taken from GNUInstallDirs: a different layout would
# no longer be found.

# The version kvhost --version and kvfyl --version print: the project's, which is the package's
# too: the latest entry of debian/changelog must be for it.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog kv_changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." kv_version_pattern "${PROJECT_VERSION}")
if(NOT kv_changelog_head MATCHES "^kovrad-wlan \\(${kv_version_pattern}\\) ")
  message(FATAL_ERROR "debian/changelog: the latest entry is not for ${PROJECT_VERSION}, the project's "
                      "version (CMakeLists.txt): add an entry for it at the top (dch -v ${PROJECT_VERSION})")
endif()
target_compile_definitions(kvhostlib PUBLIC KV_VERSION="${PROJECT_VERSION}")
foreach(target kvfyl kvfyl_test)
  target_compile_definitions(${target} PRIVATE KV_VERSION="${PROJECT_VERSION}")
endforeach()

# Installing never builds: the package's build (debian/rules) builds what it installs, and
# without its tests no more than that.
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
# The answers of the demo, beside its drive tree: `kvhost install --answers
# /usr/share/kvhost/demo/answers` runs it unattended. (The example workstation, its profile and
# the manual pages are the package's documentation: debian/ installs them.)
install(FILES ${PROJECT_SOURCE_DIR}/examples/answers/kvsoft.answers
              ${PROJECT_SOURCE_DIR}/examples/answers/kvsecu.answers
        DESTINATION share/kvhost/demo/answers PERMISSIONS ${kv_data_permissions})

# The Ansible collection, where ansible-core looks for collections installed by the system. Its
# licence is the package's, which the package's copyright file states.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ansible/ansible_collections/kovrad/wlan/
        DESTINATION share/ansible/collections/ansible_collections/kovrad/wlan
        FILE_PERMISSIONS ${kv_data_permissions}
        PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE PATTERN LICENSE EXCLUDE
        PATTERN tests EXCLUDE)  # the collection's own sanity settings: of no use installed

add_subdirectory(${PROJECT_SOURCE_DIR}/man ${PROJECT_BINARY_DIR}/man)
# The package's own tests (registered here rather than in tests/CMakeLists.txt: they belong to
# the packaging, which this file adds as a whole).
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
