# The layering check, run by ctest (tests/layering):
#   cmake -DGRAPH=<build>/layering/link_graph.txt -DSOURCE_DIR=<source root> -P CheckLayering.cmake
# Fails, naming each offence, when
#  - a core library (a library outside tests/, bench/ and tools/ whose name does not end in
#    "_ui") links, itself or through the libraries it links, a Qt module other than Core and
#    Network;
#  - a file of a core library includes a header of a "_ui" library;
#  - a file of a lower folder includes a header of a higher one, in the order
#      platform < common < settings, scheduling, logging < database < the programs' folders;
#  - a library of a program's folder (teamlink, console, editor, updater, restarter) links a
#    library of another program's folder, or one of its files includes a header of one, unless
#    the link is one of allowed_program_links (below);
#  - the files of one folder of CIRCLE_FREE_FOLDERS include each other in a circle (a .cpp and
#    its .h are one unit: a.cpp including b.h and b.cpp including a.h is a circle);
#  - a source file of the tree is in no target's list of sources;
#  - a CMake file of the tree searches for files or asks whether one exists instead of
#    listing them (file(GLOB...), if(EXISTS...), TARGET_EXISTS / TARGET_NAME_IF_EXISTS).
# GRAPH is written at configure time by suite_write_link_graph (cmake/Suite.cmake).

cmake_minimum_required(VERSION 3.25)

if(NOT GRAPH OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DGRAPH=<link graph> -DSOURCE_DIR=<source root> -P CheckLayering.cmake")
endif()

set(level_platform 0)
set(level_common 1)
set(level_settings 2)
set(level_scheduling 2)
set(level_logging 2)
set(level_database 3)
foreach(program callin teamlink console editor updater restarter)
  set(level_${program} 4)
endforeach()
set(exempt_folders tests bench tools)
# Each program keeps its own libraries: no program's core or window library links another
# program's, directly (the ones it links bring in what they need). The exceptions, each a
# library that another program uses as a whole: the console's login test signs in through
# Teamlink's ULEX client, and the updater, MAVO's own program updater, shares the console's
# routines. What two programs' windows share (the About box, the log viewer) lives in a library
# below the programs.
set(program_folders teamlink console editor updater restarter)
set(allowed_program_links "console -> teamlink" "updater -> console_routines")
# The folders (with their sub-folders) whose files include each other in one direction only.
if(NOT DEFINED CIRCLE_FREE_FOLDERS)
  set(CIRCLE_FREE_FOLDERS teamlink updater)
endif()
set(allowed_qt Qt6::Core Qt6::Network)

set(offences "")
macro(offence text)
  string(APPEND offences "  ${text}\n")
endmacro()

# The top folder of a path relative to the source root.
function(top_folder path out)
  string(REGEX REPLACE "/.*" "" top "${path}")
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

file(STRINGS "${GRAPH}" facts)
set(libraries "")
set(all_sources "")
foreach(fact IN LISTS facts)
  separate_arguments(parts UNIX_COMMAND "${fact}")
  list(GET parts 0 kind)
  list(GET parts 1 name)
  list(GET parts 2 value)
  if(kind STREQUAL "library")
    list(APPEND libraries ${name})
    set(folder_${name} ${value})
  elseif(kind STREQUAL "link")
    list(APPEND links_${name} ${value})
  elseif(kind STREQUAL "source")
    list(APPEND sources_${name} ${value})
    list(APPEND all_sources ${value})
  endif()
endforeach()

# Core and widget libraries, and the headers of the widget libraries.
set(core_libraries "")
set(ui_headers "")
foreach(lib IN LISTS libraries)
  top_folder("${folder_${lib}}" top)
  if(top IN_LIST exempt_folders)
    continue()
  endif()
  if(lib MATCHES "_ui$")
    foreach(source IN LISTS sources_${lib})
      if(source MATCHES "\\.h$")
        list(APPEND ui_headers ${source})
        set(ui_owner_${source} ${lib})
      endif()
    endforeach()
  else()
    list(APPEND core_libraries ${lib})
  endif()
endforeach()

# Links: every Qt module a core library reaches.
foreach(lib IN LISTS core_libraries)
  set(queue ${lib})
  set(seen ${lib})
  set(via_${lib} ${lib})
  while(queue)
    list(POP_FRONT queue current)
    foreach(dep IN LISTS links_${current})
      if(dep MATCHES "^Qt6::")
        if(NOT dep IN_LIST allowed_qt)
          offence("core library ${lib} links ${dep} (${via_${current}} -> ${dep})")
        endif()
      elseif(dep IN_LIST libraries AND NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        list(APPEND queue ${dep})
        set(via_${dep} "${via_${current}} -> ${dep}")
      endif()
    endforeach()
  endwhile()
endforeach()

# Links between programs: only the allowed ones.
foreach(lib IN LISTS libraries)
  top_folder("${folder_${lib}}" from)
  if(NOT from IN_LIST program_folders)
    continue()
  endif()
  foreach(source IN LISTS sources_${lib})
    set(owner_${source} ${lib})
  endforeach()
  foreach(dep IN LISTS links_${lib})
    if(NOT dep IN_LIST libraries)
      continue()
    endif()
    top_folder("${folder_${dep}}" to)
    if(to IN_LIST program_folders AND NOT to STREQUAL from AND NOT "${lib} -> ${dep}" IN_LIST allowed_program_links)
      offence("library ${lib} of ${from} links ${dep} of another program, ${to}")
    endif()
  endforeach()
endforeach()

# Includes: core files never include widget headers; lower folders never include higher ones;
# a program's files include another program's headers only along an allowed link.
set(core_files "")
foreach(lib IN LISTS core_libraries)
  list(APPEND core_files ${sources_${lib}})
endforeach()
set(layered_files "")
foreach(folder IN ITEMS platform common settings scheduling logging database callin teamlink console editor updater restarter)
  if(IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(APPEND layered_files ${found})
  endif()
endforeach()
list(SORT layered_files)
set(unit_folders "")
foreach(file IN LISTS layered_files)
  top_folder("${file}" from)
  # The file's unit (its path without the extension) and its folder, for the circle check.
  get_filename_component(file_folder "${file}" DIRECTORY)
  string(REGEX REPLACE "\\.[^./]*$" "" unit "${file}")
  if(NOT file_folder IN_LIST unit_folders)
    list(APPEND unit_folders "${file_folder}")
  endif()
  if(NOT unit IN_LIST units_${file_folder})
    list(APPEND units_${file_folder} "${unit}")
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(included_folder "${included}" DIRECTORY)
    string(REGEX REPLACE "\\.[^./]*$" "" included_unit "${included}")
    if(included_folder STREQUAL file_folder AND NOT included_unit STREQUAL unit
       AND NOT included_unit IN_LIST uses_${unit})
      list(APPEND uses_${unit} "${included_unit}")
    endif()
    top_folder("${included}" to)
    if(DEFINED level_${to} AND level_${to} GREATER level_${from})
      offence("${file} includes ${included}: ${from} is below ${to}")
    endif()
    if(from IN_LIST program_folders AND to IN_LIST program_folders AND NOT to STREQUAL from
       AND NOT "${owner_${file}} -> ${owner_${included}}" IN_LIST allowed_program_links)
      offence("${file} includes ${included} of another program, ${to}")
    endif()
    if(file IN_LIST core_files AND included IN_LIST ui_headers)
      offence("${file} (core) includes ${included} of ${ui_owner_${included}}")
    endif()
  endforeach()
endforeach()

# Include circles among the units of one folder: units that include none of the others left,
# or that none of the others left include, are peeled off until nothing changes; what remains
# lies on a circle (or between two).
foreach(folder IN LISTS unit_folders)
  top_folder("${folder}" top)
  if(NOT top IN_LIST CIRCLE_FREE_FOLDERS)
    continue()
  endif()
  set(remaining ${units_${folder}})
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    set(kept "")
    foreach(unit IN LISTS remaining)
      set(uses_one FALSE)
      set(used_by_one FALSE)
      foreach(other IN LISTS remaining)
        if(other IN_LIST uses_${unit})
          set(uses_one TRUE)
        endif()
        if(unit IN_LIST uses_${other})
          set(used_by_one TRUE)
        endif()
      endforeach()
      if(uses_one AND used_by_one)
        list(APPEND kept "${unit}")
      else()
        set(changed TRUE)
      endif()
    endforeach()
    set(remaining ${kept})
  endwhile()
  if(remaining)
    list(SORT remaining)
    list(JOIN remaining ", " circle)
    offence("${folder}: an include circle among ${circle} (a .cpp and its .h count as one unit)")
  endif()
endforeach()

# Every source file of the tree is built by some target.
file(GLOB_RECURSE tree_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
list(FILTER tree_files EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
list(SORT tree_files)
foreach(file IN LISTS tree_files)
  if(NOT file IN_LIST all_sources)
    offence("${file} is in no target's SOURCES: list it in its folder's CMakeLists.txt")
  endif()
endforeach()

# Build lists name their files: no searching, no "if it is there".
file(GLOB_RECURSE cmake_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/*.cmake")
list(FILTER cmake_files EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
list(FILTER cmake_files EXCLUDE REGEX "^cmake/CheckLayering\\.cmake$|^tests/layering/")
list(SORT cmake_files)
foreach(file IN LISTS cmake_files)
  file(STRINGS "${SOURCE_DIR}/${file}" searches REGEX "file[ \t]*\\([ \t]*GLOB|if[ \t]*\\((NOT[ \t]+)?EXISTS|TARGET_EXISTS|TARGET_NAME_IF_EXISTS")
  if(searches)
    offence("${file} searches for files or targets instead of listing them")
  endif()
endforeach()

if(offences)
  message(FATAL_ERROR "Layering check failed:\n${offences}")
endif()
list(LENGTH core_libraries core_count)
list(LENGTH layered_files file_count)
list(LENGTH tree_files tree_count)
message(STATUS "Layering check passed: ${core_count} core libraries, ${file_count} layered files, ${tree_count} files in targets")
