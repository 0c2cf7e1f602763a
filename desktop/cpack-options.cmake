# Read by cpack before it builds the packages (CPACK_PROJECT_CONFIG_FILE).
# Every package's description starts with its own summary line
# (desktop/CMakeLists.txt); CPack would otherwise put the project's one
# summary in front of each.
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

# Every file and folder in the packages, and the archives in them, dated as
# the changelog's latest entry (CPACK_RECCONVERT_SOURCE_DATE_EPOCH, from
# cmake/ReleaseDate.cmake) rather than when the build wrote them: cpack's
# archives take their dates from SOURCE_DATE_EPOCH in its environment, so two
# builds of one source make the same bytes. A SOURCE_DATE_EPOCH given by the
# caller is kept, as Debian's tools keep it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_RECCONVERT_SOURCE_DATE_EPOCH})
endif()
