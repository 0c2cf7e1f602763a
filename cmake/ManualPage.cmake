# install_manual_page(PAGE COMPONENT): compresses the manual page PAGE (such as
# rec2txt.1, in the calling folder) as Debian installs them and installs it in
# its section's folder with the package COMPONENT. gzip -n stores no name or
# time stamp, so the package is the same on every build.
include(GNUInstallDirs)

function(install_manual_page page component)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(${name}_manual ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
endfunction()
