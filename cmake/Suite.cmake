# Functions every folder's CMakeLists.txt uses. Each names its files explicitly: a file left
# out of a list is not built, and a renamed file breaks the build instead of silently leaving
# the suite.

# Test code (every target under tests/) may build QStrings from literals; the libraries,
# programs and tools may not (suite_config).
function(suite_mark_test_code name)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" at)
  if(at EQUAL 0)
    set_target_properties(${name} PROPERTIES SUITE_TEST_CODE ON)
  endif()
endfunction()

# suite_add_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library. Core libraries (the library folders' targets without the "_ui" ending)
# link Qt Core and, where needed, Qt Network only; widget code goes into a "<folder>_ui"
# library. The layering check (cmake/CheckLayering.cmake) holds every library to this.
function(suite_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "suite_add_library(${name}): list its SOURCES")
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC suite_config ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  suite_mark_test_code(${name})
  set_property(GLOBAL APPEND PROPERTY SUITE_LIBRARIES ${name})
endfunction()

# Seconds a test case may take; the sanitizer builds (MAVO_SANITIZE, MAVO_TSAN) run several times
# slower.
if(MAVO_SANITIZE OR MAVO_TSAN)
  set(suite_test_timeout 300)
else()
  set(suite_test_timeout 120)
endif()

# The folder where the test programs of a ctest run keep their records (tests/support/leftovers.h),
# and the fixture that checks at the run's end that nothing was left behind (tests/leftovers).
set(suite_test_run_folder ${CMAKE_BINARY_DIR}/test-run)

# suite_add_test(NAME SOURCES ... [LIBS ...] [GUI] [PREFIX text])
# One GoogleTest executable; each of its cases becomes a ctest test, named as gtest names it
# (a parameterised case by the name its case table gives the row, without gtest's dump of the
# row: NO_PRETTY_VALUES), after PREFIX when given (for a program built from another's test
# files: every ctest name is its test's own), labelled with the executable's name (`ctest -L
# '^test_tables$'` runs that executable's cases). GUI tests get a QApplication with the widget
# side of the dialog seam, the others a QCoreApplication; all run offscreen with a private
# runtime and config folder, and fail when they leave a process, a shared-memory block or a file
# behind (see tests/support/test_main.cpp). Every test needs the fixture "suite_run", whose
# clean-up test ends the run by checking what the test programs that did not end normally left.
function(suite_add_test name)
  cmake_parse_arguments(T "GUI" "PREFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    message(FATAL_ERROR "suite_add_test(${name}): list its SOURCES")
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES SUITE_TEST_CODE ON)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE suite_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE suite_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_test_support GTest::gtest GTest::gmock)
  # (Each property takes one value: gtest_discover_tests passes a list's items on one by one.)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    NO_PRETTY_VALUES
    TEST_PREFIX "${T_PREFIX}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "MAVO_TEST_RUN=set:${suite_test_run_folder}"
               FIXTURES_REQUIRED suite_run
               TIMEOUT ${suite_test_timeout} LABELS ${name})
endfunction()

# suite_add_test_program(NAME SOURCES ... [LIBS ...])
# A helper program that tests start as a real process; found by testing_support::helperProgram().
function(suite_add_test_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE suite_config ${P_LIBS})
  suite_mark_test_code(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
endfunction()

# Writes, for the layering check (cmake/CheckLayering.cmake), one fact per line:
#   library <name> <folder>      a library of the suite (suite_add_library)
#   link <name> <target>         a target the library links directly (the check follows them)
#   source <target> <file>       a file of a target of the build, relative to the source root
function(suite_write_link_graph file)
  set(text "")
  get_property(libraries GLOBAL PROPERTY SUITE_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
    string(APPEND text "library ${lib} ${dir}\n")
    get_target_property(links ${lib} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      string(APPEND text "link ${lib} ${link}\n")
    endforeach()
  endforeach()
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      elseif(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(sources ${target} INTERFACE_SOURCES)
      else()
        get_target_property(sources ${target} SOURCES)
      endif()
      if(NOT sources)
        continue()
      endif()
      get_target_property(target_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${target_dir})
        file(RELATIVE_PATH source ${CMAKE_SOURCE_DIR} ${source})
        string(APPEND text "source ${target} ${source}\n")
      endforeach()
    endforeach()
  endwhile()
  file(WRITE ${file} "${text}")
endfunction()
