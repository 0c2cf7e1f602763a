# The C++ sources as clang-format (.clang-format at the top) would leave them:
# clang-format --dry-run -Werror over every .cpp and .h of the source tree,
# build folders apart.
#
#   cmake -DCLANG_FORMAT=clang-format -DSOURCE_DIR=... -DSTRICT=ON|OFF -P format_check.cmake
#
# STRICT OFF only reports the files it would change, and passes; ON fails on
# any (the tests' RECCONVERT_FORMAT_CHECK).
cmake_minimum_required(VERSION 3.25)  # and its policies: links to folders not followed
foreach(variable CLANG_FORMAT SOURCE_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "format_check.cmake: ${variable} is not set")
  endif()
endforeach()

# The top folder's own files and folders, but neither hidden ones nor build
# folders (build/, and any other holding a CMakeCache.txt), which hold
# generated sources and Wine prefixes.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(sources "")
foreach(entry IN LISTS entries)
  set(path ${SOURCE_DIR}/${entry})
  if(entry MATCHES "^\\." OR entry STREQUAL "build" OR EXISTS ${path}/CMakeCache.txt)
    continue()
  endif()
  if(IS_DIRECTORY ${path})
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR} ${path}/*.cpp ${path}/*.h)
    list(APPEND sources ${found})
  elseif(entry MATCHES "\\.(cpp|h)$")
    list(APPEND sources ${entry})
  endif()
endforeach()
list(FILTER sources EXCLUDE REGEX "(^|/)\\.|(^|/)node_modules/")
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "format_check.cmake: no C++ sources under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)
# Each place clang-format would change reads "FILE:LINE:COLUMN: error: ...".
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" places
       "${diagnostics}")
set(unformatted "")
foreach(place IN LISTS places)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${place}")
  list(APPEND unformatted ${file})
endforeach()
list(REMOVE_DUPLICATES unformatted)
list(LENGTH unformatted changed)
list(LENGTH places changes)

if(NOT status EQUAL 0 AND changed EQUAL 0)
  message(FATAL_ERROR "${CLANG_FORMAT} failed (${status}):\n${diagnostics}")
endif()
if(changed EQUAL 0)
  message(STATUS "${count} C++ sources, each as clang-format leaves it")
  return()
endif()
list(JOIN unformatted "\n  " listed)
set(report "${changed} of ${count} C++ sources are not as clang-format leaves them (${changes} places):\n  ${listed}")
if(STRICT)
  message(FATAL_ERROR "${report}\n${diagnostics}")
endif()
message(STATUS "${report}\n(reported only: RECCONVERT_FORMAT_CHECK is OFF)")
