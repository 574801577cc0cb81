include(GoogleTest)

# Every test finds the built programs and the sources through KV_BIN_DIR and KV_SOURCE_DIR.
# ctest reads this file before the tests and passes its environment on to them.
file(WRITE ${CMAKE_BINARY_DIR}/kvtest_env.cmake
     "set(ENV{KV_BIN_DIR} \"${CMAKE_BINARY_DIR}/bin\")\nset(ENV{KV_SOURCE_DIR} \"${PROJECT_SOURCE_DIR}\")\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/kvtest_env.cmake)

# kv_unit_test(NAME SOURCES... LIBS lib...)
# A GoogleTest executable whose cases ctest lists one by one.
function(kv_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}.")
endfunction()

# kv_library(NAME SOURCES src... [LIBS lib...])
# A static library of the sources listed. Headers are included as "folder/file.h" from the
# project's top.
function(kv_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()
