# The code of other projects that our binaries compile in, for the copyright
# files of their packages (desktop/CMakeLists.txt); desktop/check-copyright.sh
# holds those files to what the compiler read for each binary.
#
# third_party_code(NAME TARGETS TARGET... VERSION VERSION STANZA FILE
#                  [INCLUDE_DIR DIR])
#   Another project's code that a binary linking one of TARGETS (imported
#   targets, found GLOBAL so that every folder sees them) compiles in: a
#   library of headers alone. FILE: its paragraphs for a copyright file, with
#   @INCLUDE_DIR@ (DIR, or the first target's include folder) and @VERSION@
#   filled in.
# compiled_in(TARGET THIRD_PARTY_VAR OWN_VAR)
#   The NAMEs of the third-party code that TARGET compiles in, and our own
#   targets whose objects make it up, by walking what it links.
function(third_party_code name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;STANZA;INCLUDE_DIR" "TARGETS")
  set(INCLUDE_DIR ${arg_INCLUDE_DIR})
  if(NOT INCLUDE_DIR)
    list(GET arg_TARGETS 0 first)
    get_target_property(include_dirs ${first} INTERFACE_INCLUDE_DIRECTORIES)
    list(GET include_dirs 0 INCLUDE_DIR)
  endif()
  if(NOT IS_DIRECTORY "${INCLUDE_DIR}")
    # The package check then finds the paragraph's Files wrong; other builds go on.
    message(WARNING "third_party_code(${name}): no include folder found (${INCLUDE_DIR})")
  endif()
  set(VERSION ${arg_VERSION})
  set(stanza ${PROJECT_BINARY_DIR}/desktop/copyright/${name})
  configure_file(${arg_STANZA} ${stanza} @ONLY)
  set_property(GLOBAL APPEND PROPERTY RECCONVERT_THIRD_PARTY ${name})
  set_property(GLOBAL PROPERTY RECCONVERT_THIRD_PARTY_${name}_TARGETS ${arg_TARGETS})
  set_property(GLOBAL PROPERTY RECCONVERT_THIRD_PARTY_${name}_STANZA ${stanza})
endfunction()

# target and every target it links, directly or through others: what an
# imported or interface target passes on (INTERFACE_LINK_LIBRARIES), and
# everything one of ours links to build it (LINK_LIBRARIES).
function(link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(compiled_in target third_party_var own_var)
  link_closure(${target} closure)
  set(own "")
  foreach(linked IN LISTS closure)
    get_target_property(imported ${linked} IMPORTED)
    get_target_property(type ${linked} TYPE)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND own ${linked})
    endif()
  endforeach()
  set(third_party "")
  get_property(names GLOBAL PROPERTY RECCONVERT_THIRD_PARTY)
  foreach(name IN LISTS names)
    get_property(targets GLOBAL PROPERTY RECCONVERT_THIRD_PARTY_${name}_TARGETS)
    foreach(candidate IN LISTS targets)
      if(candidate IN_LIST closure)
        list(APPEND third_party ${name})
        break()
      endif()
    endforeach()
  endforeach()
  set(${third_party_var} ${third_party} PARENT_SCOPE)
  set(${own_var} ${own} PARENT_SCOPE)
endfunction()
