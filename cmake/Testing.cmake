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

# kv_library(NAME [LIBS lib...])
# A static library of every .cpp of the current folder except tests (*_test.cpp) and fuzz
# targets (*_fuzz.cpp). Headers are included as "folder/file.h" from the project's top.
function(kv_library name)
  cmake_parse_arguments(L "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
  foreach(x ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${x}$")
  endforeach()
  if(NOT srcs)
    # A folder still without sources (work in progress) must not stop the others' builds.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# kv_folder_tests(NAME [LIBS lib...])
# One test executable of every *_test.cpp of the current folder.
function(kv_folder_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(srcs)
    kv_unit_test(${name} SOURCES ${srcs} LIBS ${T_LIBS})
  endif()
endfunction()
