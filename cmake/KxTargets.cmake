# Helpers that keep each folder's CMakeLists.txt to a few lines.

# A link item that names no target (a misspelt or not yet defined library) is an error when the build
# is generated, not a plain -l<name> that fails at link time or links a system library by that name.
set(CMAKE_LINK_LIBRARIES_ONLY_TARGETS ON)

# kx_library(<target> [SUBDIRS <dirs...>] [DEPS <targets...>] [PRIVATE_DEPS <targets...>]): one library
# per source folder, from the folder's .cpp files and those of the listed sub-folders (a subsystem whose
# parts call each other builds into one target). The layering lives in the dependencies: a target links
# only what is below it. DEPS are those whose types the target's headers show, so its users get them
# too; PRIVATE_DEPS are used by its .cpp files only. What a listed dependency brings through its own
# DEPS is not listed again.
function(kx_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir ${ARG_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${more})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${KX_SOURCE_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Which lock guards which member is checked at compile time (platform/base/ThreadAnnotations.h).
    # Libraries only: suites misuse locks on purpose to test them.
    target_compile_options(${target} PRIVATE -Wthread-safety -Werror=thread-safety)
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_LIBRARIES ${target})
endfunction()

# kx_test(<name> [DEPS <targets...>] [LABELS <labels...>]): one GoogleTest executable per test folder;
# each test runs in its own process with a fresh home (testkit's main). DEPS are what the suite's files
# include, less what a listed one already brings. The label "concurrency" also runs the suite under
# ThreadSanitizer.
function(kx_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()  # a suite whose first file has not been written yet
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kx_testkit_main GTest::gtest GTest::gmock)
  # Input files a suite keeps beside its sources (testkit/TestData.h reads them).
  target_compile_definitions(${name} PRIVATE KX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # The GUI libraries' one-time allocations are not leaks of ours (see the file).
  set(lsan "LSAN_OPTIONS=set:suppressions=${KX_SOURCE_ROOT}/scripts/lsan.supp:print_suppressions=0")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "KX_BUNDLE=${KX_RESOURCES_DIR}" ENVIRONMENT_MODIFICATION "${lsan}"
                                  LABELS "${ARG_LABELS}")
  if("concurrency" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY KX_CONCURRENCY_TESTS ${name})
  endif()
endfunction()

# Adds the listed sub-folders. A listed folder without a CMakeLists.txt is an error: a typo or a folder
# that has not landed would otherwise drop its targets and tests without a word.
function(kx_add_subdirectories)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir}: listed in CMakeLists.txt but has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# kx_benchmark(<name> DEPS <targets...>): a Google Benchmark program from the folder's .cpp files.
function(kx_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
