# RECCONVERT_RELEASE_DATE: the date of the latest entry of desktop/changelog
# (its trailer line " -- NAME <ADDRESS>  Tue, 15 Dec 2026 12:00:00 +0000"),
# as 2026-12-15: what the manual pages and the AppStream metadata are dated.
# The build is configured again when the changelog changes.
set(changelog ${PROJECT_SOURCE_DIR}/desktop/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} trailer REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ "
     LIMIT_COUNT 1)
if(NOT trailer MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "desktop/changelog: no entry ends with a dated trailer line")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "desktop/changelog: '${CMAKE_MATCH_2}' is no month")
endif()
math(EXPR month "${month} + 1")
foreach(field day month)
  string(LENGTH ${${field}} length)
  if(length EQUAL 1)
    set(${field} 0${${field}})
  endif()
endforeach()
set(RECCONVERT_RELEASE_DATE ${year}-${month}-${day})
unset(months)
unset(changelog)
unset(trailer)
