# The distribution's hardening for every configuration that ships (Release, RelWithDebInfo, MinSizeRel):
# fortified libc calls, stack protector, position-independent programs, read-only relocations bound at start,
# and the standard library's own bounds checks (_GLIBCXX_ASSERTIONS). On Debian the flags come from
# dpkg-buildflags with hardening=+all, so a newer release's additions (stack clash, control flow) come with it;
# elsewhere the same set is named here. They go on velaron_options, which every target links.
# tests/integration/build_hardening_test.cpp reads the results back from the binaries.

option(VELARON_HARDENING "Build the shipping configurations with the distribution's hardening flags" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

set(VELARON_HARDENING_COMPILE_FLAGS "")
set(VELARON_HARDENING_LINK_FLAGS "")

# Sanitizer builds replace the fortified calls with their own checks, and the two disagree.
set(velaron_sanitized OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=" OR VELARON_FUZZ)
  set(velaron_sanitized ON)
endif()

# dpkg-buildflags --get <variable>, with only the hardening part kept: the optimisation and debug levels are
# the configuration's, and the path maps depend on the folder it is run from.
function(velaron_dpkg_buildflags variable out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VELARON_DPKG_BUILDFLAGS} --get ${variable}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${result})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*|fmacro-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(VELARON_HARDENING)
  if(NOT APPLE)
    find_program(VELARON_DPKG_BUILDFLAGS dpkg-buildflags)
  endif()
  if(VELARON_DPKG_BUILDFLAGS)
    velaron_dpkg_buildflags(CPPFLAGS cpp_flags)
    velaron_dpkg_buildflags(CXXFLAGS cxx_flags)
    velaron_dpkg_buildflags(LDFLAGS link_flags)
    set(VELARON_HARDENING_COMPILE_FLAGS ${cpp_flags} ${cxx_flags})
    set(VELARON_HARDENING_LINK_FLAGS ${link_flags})
    set(velaron_hardening_source "dpkg-buildflags, hardening=+all")
  else()
    set(VELARON_HARDENING_COMPILE_FLAGS -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                                        -Werror=format-security)
    if(NOT APPLE)
      set(VELARON_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
    endif()
    set(velaron_hardening_source "the build's own list")
  endif()
  if(velaron_sanitized)
    list(FILTER VELARON_HARDENING_COMPILE_FLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  list(APPEND VELARON_HARDENING_COMPILE_FLAGS -D_GLIBCXX_ASSERTIONS)
  # A relocation table written at run time is what RELRO and BIND_NOW protect; none may be left in the text.
  if(NOT APPLE)
    list(APPEND VELARON_HARDENING_LINK_FLAGS -Wl,-z,noexecstack -Wl,-z,text)
  endif()

  set(shipping $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  target_compile_options(velaron_options INTERFACE "$<${shipping}:${VELARON_HARDENING_COMPILE_FLAGS}>")
  target_link_options(velaron_options INTERFACE "$<${shipping}:${VELARON_HARDENING_LINK_FLAGS}>")
  string(JOIN " " shown ${VELARON_HARDENING_COMPILE_FLAGS} ${VELARON_HARDENING_LINK_FLAGS})
  message(STATUS "Hardening (${velaron_hardening_source}) for Release, RelWithDebInfo, MinSizeRel: ${shown}")
endif()
