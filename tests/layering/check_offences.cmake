# Runs the layering check on a made-up tree twice: as written it keeps every rule and must
# pass; with one offence of each kind added it must fail and name each of them.
#   cmake -DCHECK=<CheckLayering.cmake> -DWORK_DIR=<scratch folder> -P check_offences.cmake

function(write_tree root with_offences)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/platform/low/low.h" "#pragma once\n")
  file(WRITE "${root}/platform/low/low.cpp" "#include \"platform/low/low.h\"\n")
  file(WRITE "${root}/common/core.h" "#pragma once\n#include \"platform/low/low.h\"\n")
  file(WRITE "${root}/common/core.cpp" "#include \"common/core.h\"\n")
  file(WRITE "${root}/common/helper.cpp" "#include \"common/core.h\"\n")
  file(WRITE "${root}/common/widgets.h" "#pragma once\n#include \"common/core.h\"\n")
  file(WRITE "${root}/common/widgets.cpp" "#include \"common/widgets.h\"\n")
  # A chain of includes inside one folder, which is no circle.
  file(WRITE "${root}/common/ring_a.h" "#pragma once\n#include \"common/ring_b.h\"\n")
  file(WRITE "${root}/common/ring_a.cpp" "#include \"common/ring_a.h\"\n")
  file(WRITE "${root}/common/ring_b.h" "#pragma once\n#include \"common/core.h\"\n")
  file(WRITE "${root}/common/ring_b.cpp" "#include \"common/ring_b.h\"\n")
  # Two programs' windows and the console's routines, which the updater may use.
  file(WRITE "${root}/teamlink/form.h" "#pragma once\n#include \"common/widgets.h\"\n")
  file(WRITE "${root}/teamlink/form.cpp" "#include \"teamlink/form.h\"\n")
  file(WRITE "${root}/console/routines.h" "#pragma once\n#include \"common/core.h\"\n")
  file(WRITE "${root}/console/routines.cpp" "#include \"console/routines.h\"\n")
  file(WRITE "${root}/console/window.h" "#pragma once\n#include \"common/widgets.h\"\n")
  file(WRITE "${root}/console/window.cpp" "#include \"console/window.h\"\n")
  file(WRITE "${root}/updater/update.cpp" "#include \"console/routines.h\"\n")
  file(WRITE "${root}/CMakeLists.txt" "add_subdirectory(platform)\nadd_subdirectory(common)\n")
  set(graph
    "library platform_low platform/low"
    "link platform_low Qt6::Core"
    "library common common"
    "link common platform_low"
    "link common common_helper"
    "library common_helper common"
    "link common_helper Qt6::Network"
    "library common_ui common"
    "link common_ui common"
    "link common_ui Qt6::Widgets"
    "source platform_low platform/low/low.h"
    "source platform_low platform/low/low.cpp"
    "source common common/core.h"
    "source common common/core.cpp"
    "source common_helper common/helper.cpp"
    "source common_ui common/widgets.h"
    "source common_ui common/widgets.cpp"
    "source common common/ring_a.h"
    "source common common/ring_a.cpp"
    "source common common/ring_b.h"
    "source common common/ring_b.cpp"
    "library teamlink_ui teamlink"
    "link teamlink_ui common_ui"
    "source teamlink_ui teamlink/form.h"
    "source teamlink_ui teamlink/form.cpp"
    "library console_routines console"
    "link console_routines platform_low"
    "source console_routines console/routines.h"
    "source console_routines console/routines.cpp"
    "library console_ui console"
    "link console_ui common_ui"
    "source console_ui console/window.h"
    "source console_ui console/window.cpp"
    "library updater updater"
    "link updater console_routines"
    "source updater updater/update.cpp")
  if(with_offences)
    # A widget module two links down, an include of a higher folder, a widget header in core
    # code, a file that no target builds, a build list that searches, and an include circle
    # through the .cpp of one unit and the .h of another; one program's window library linking
    # another's, and including its header.
    list(APPEND graph "link common_helper Qt6::Gui")
    file(APPEND "${root}/platform/low/low.cpp" "#include \"common/core.h\"\n")
    file(APPEND "${root}/common/helper.cpp" "#include \"common/widgets.h\"\n")
    file(WRITE "${root}/common/stray.cpp" "\n")
    file(WRITE "${root}/common/CMakeLists.txt" "file(GLOB sources *.cpp)\n")
    file(APPEND "${root}/common/ring_b.cpp" "#include \"common/ring_a.h\"\n")
    list(APPEND graph "link console_ui teamlink_ui")
    file(APPEND "${root}/console/window.cpp" "#include \"teamlink/form.h\"\n")
  endif()
  list(JOIN graph "\n" text)
  file(WRITE "${root}/graph.txt" "${text}\n")
endfunction()

function(run_check root result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DGRAPH=${root}/graph.txt -DSOURCE_DIR=${root}
                          -DCIRCLE_FREE_FOLDERS=common -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

write_tree("${WORK_DIR}/clean" OFF)
run_check("${WORK_DIR}/clean" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "A tree that keeps its layers fails the check:\n${output}")
endif()

write_tree("${WORK_DIR}/offences" ON)
run_check("${WORK_DIR}/offences" result output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passes a tree with offences:\n${output}")
endif()
set(expected
  "core library common links Qt6::Gui (common -> common_helper -> Qt6::Gui)"
  "core library common_helper links Qt6::Gui"
  "platform/low/low.cpp includes common/core.h: platform is below common"
  "common/helper.cpp (core) includes common/widgets.h of common_ui"
  "common/stray.cpp is in no target's SOURCES"
  "common/CMakeLists.txt searches for files or targets"
  "common: an include circle among common/ring_a, common/ring_b"
  "library console_ui of console links teamlink_ui of another program, teamlink"
  "console/window.cpp includes teamlink/form.h of another program, teamlink")
foreach(text IN LISTS expected)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check does not report \"${text}\":\n${output}")
  endif()
endforeach()
string(REGEX MATCHALL "(core library [^\n]+ links|library [^\n]+ links [^\n]+ of another program|[^\n ]+ includes |[^\n ]+ is in no target's SOURCES|[^\n ]+ searches for files|[^\n ]+: an include circle)" lines "${output}")
list(LENGTH lines count)
list(LENGTH expected expected_count)
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "The check reports ${count} offences, not ${expected_count}:\n${output}")
endif()
message(STATUS "The check passes the clean tree and names each of ${count} offences")
