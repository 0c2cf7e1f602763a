# What the layer check (layers_test.py) reads of the build: each target of
# the project with its type, folder, sources, the targets it links (all of
# them) and those it passes on to whoever links it. Written when the whole
# project has been configured, from CMake's own properties, so that a target
# or a file added anywhere is checked without a word here.
#
#   describe_targets_at_end(OUTPUT file)

# The targets defined in dir and in the folders below it.
function(_layers_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _layers_targets_under(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# One line per field, "FIELD<TAB>VALUE", a list's items between the ASCII
# unit separator (which no path or generator expression holds), and a blank
# line after each target.
function(_layers_field out name)
  string(ASCII 31 separator)
  string(REPLACE ";" "${separator}" value "${ARGN}")
  set(${out} "${${out}}${name}\t${value}\n" PARENT_SCOPE)
endfunction()

function(_layers_describe output)
  _layers_targets_under(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(passed_on ${target} INTERFACE_LINK_LIBRARIES)
    foreach(list sources links passed_on)
      if(NOT ${list})
        set(${list} "")
      endif()
    endforeach()
    _layers_field(text target ${target})
    _layers_field(text type ${type})
    _layers_field(text folder ${source_dir})
    _layers_field(text sources ${sources})
    _layers_field(text links ${links})
    _layers_field(text passes_on ${passed_on})
    string(APPEND text "\n")
  endforeach()
  file(WRITE ${output}.new "${text}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

# Describes every target into output once the top folder's CMakeLists.txt
# has been read to its end: every target is defined and linked then.
function(describe_targets_at_end output)
  # The arguments as they are now: a deferred call reads its variables when
  # it runs, in the top folder.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _layers_describe [[${output}]])")
endfunction()
