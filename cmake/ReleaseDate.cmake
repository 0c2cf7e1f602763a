# RECCONVERT_RELEASE_DATE: the date of the latest entry of desktop/changelog
# (its trailer line " -- NAME <ADDRESS>  Tue, 15 Dec 2026 12:00:00 +0000"),
# as 2026-12-15: what the manual pages and the AppStream metadata are dated.
# RECCONVERT_SOURCE_DATE_EPOCH: that moment in seconds since 1970 (UTC), the
# date every file in a package carries, so that two builds of one source give
# the same packages (SOURCE_DATE_EPOCH, as Debian's tools read it).
# The build is configured again when the changelog changes.
set(changelog ${PROJECT_SOURCE_DIR}/desktop/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} trailer REGEX "^ -- .*  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ "
     LIMIT_COUNT 1)
if(NOT trailer MATCHES
   ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])")
  message(FATAL_ERROR "desktop/changelog: no entry ends with a dated trailer line")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
math(EXPR seconds_of_day "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR utc_offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "desktop/changelog: '${CMAKE_MATCH_2}' is no month")
endif()
math(EXPR month "${month} + 1")
# Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted
# from March so that the leap day ends a year.
if(month GREATER 2)
  set(shifted_year ${year})
  math(EXPR month_from_march "${month} - 3")
else()
  math(EXPR shifted_year "${year} - 1")
  math(EXPR month_from_march "${month} + 9")
endif()
math(EXPR era_year "${shifted_year} % 400")
math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${era_year} * 365 + ${era_year} / 4 - ${era_year} / 100 + ${day_of_year}")
math(EXPR days "(${shifted_year} / 400) * 146097 + ${day_of_era} - 719468")
math(EXPR RECCONVERT_SOURCE_DATE_EPOCH "${days} * 86400 + ${seconds_of_day} - (${utc_offset})")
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
unset(seconds_of_day)
unset(utc_offset)
unset(shifted_year)
unset(era_year)
unset(month_from_march)
unset(day_of_year)
unset(day_of_era)
unset(days)

# The build's own tools that write a date into what they make take it from
# SOURCE_DATE_EPOCH, as Debian's do (Qt's rcc would stamp each resource of the
# window with its file's time, and a clone's files are as old as the clone):
# every custom command of the build runs with it set to that moment.
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM
             "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${RECCONVERT_SOURCE_DATE_EPOCH}")
