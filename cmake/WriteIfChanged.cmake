# write_if_changed(FILE TEXT): writes TEXT to FILE at configure time unless
# FILE already holds it, so that what is built from FILE is built again only
# when its text changes.
function(write_if_changed file text)
  set(written "")
  if(EXISTS ${file})
    file(READ ${file} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()
