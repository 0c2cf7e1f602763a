# Debian's hardening flags for the builds that are shipped (Release and
# RelWithDebInfo): the ones dpkg-buildflags reports with hardening=+all on
# Debian 12. Debug builds, the sanitizer and fuzz builds among them, keep their
# own flags: fortified functions and the stack protector would only get in the
# way of the sanitizers' reports.
#
#   fortify          -D_FORTIFY_SOURCE=2: checked memcpy, snprintf, read, ...
#                    (the __*_chk symbols), which needs optimisation
#   stack protector  -fstack-protector-strong
#   format           -Wformat -Werror=format-security
#   relro, bindnow   -z relro -z now: the relocations are read-only once the
#                    program starts, because every symbol is bound then
#   pie              position-independent executables, so the address space
#                    layout is random for the programs too
#
# The package check (desktop/check-package.sh) confirms each of them in the
# binaries with readelf and lintian.
option(RECCONVERT_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)

# WebAssembly (emscripten) has none of them: no ELF, no address layout, and
# its stack protector breaks the link.
if(RECCONVERT_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32 AND NOT APPLE
   AND NOT EMSCRIPTEN)
  set(shipped "$<CONFIG:Release,RelWithDebInfo>")
  set(executable "$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>")
  # A target built for a shared object (POSITION_INDEPENDENT_CODE, the
  # Python extension's libraries) keeps its -fPIC: a later -fPIE would win.
  set(pie_code "$<AND:${shipped},$<NOT:$<BOOL:$<TARGET_PROPERTY:POSITION_INDEPENDENT_CODE>>>>")
  # -fPIE, not CMAKE_POSITION_INDEPENDENT_CODE: that would build the static
  # libraries with -fPIC, whose calls between global functions the compiler
  # may not inline. Code that links Qt gets -fPIC from Qt, as Qt requires.
  # -U first: some compilers already define _FORTIFY_SOURCE, to another level.
  add_compile_options(
    "$<${pie_code}:-fPIE>"
    "$<${shipped}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${shipped}:-fstack-protector-strong>"
    "$<${shipped}:-Wformat;-Werror=format-security>")
  add_link_options(
    "$<$<AND:${shipped},${executable}>:-pie>"
    "$<${shipped}:LINKER:-z,relro;LINKER:-z,now>")
endif()
