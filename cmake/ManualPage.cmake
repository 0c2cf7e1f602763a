# install_manual_page(PAGE COMPONENT): installs the manual page PAGE (such as
# rec2txt.1, in the calling folder) in its section's folder with the package
# COMPONENT, dated from the changelog (RECCONVERT_RELEASE_DATE) and with the
# project's version in its .TH line, and compressed as Debian installs them
# (gzip -n stores no name or time stamp, so the package is the same on every
# build).
include(GNUInstallDirs)
include(WriteIfChanged)

function(install_manual_page page component)
  if(WIN32)
    return()  # Windows reads no manual pages: there --help is the reference
  endif()
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${page})
  set(dated ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(compressed ${dated}.gz)
  # .TH TITLE SECTION "DATE" "PROGRAM VERSION" ...: the date and version filled in.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^\\.TH ([^ ]+) ([0-9]) \"[^\"]*\" \"([^ \"]+)[^\"]*\""
         ".TH \\1 \\2 \"${RECCONVERT_RELEASE_DATE}\" \"\\3 ${PROJECT_VERSION}\"" dated_text "${text}")
  if(dated_text STREQUAL text)
    message(FATAL_ERROR "${page} does not begin with a .TH line to date")
  endif()
  write_if_changed(${dated} "${dated_text}")
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${dated} > ${compressed}
    DEPENDS ${dated}
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(${name}_manual ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
