# Finding what the build needs. A missing library stops the configure step here with the package that brings it,
# instead of a target quietly left out of the build.

function(velaron_missing what debian brew)
  message(FATAL_ERROR
    "${what} was not found. Install the Debian package ${debian} (on macOS the Homebrew formula ${brew}); "
    "scripts/setup installs everything the build needs.")
endfunction()

# velaron_require_package(<find_package name> <Debian package> <Homebrew formula> [find_package arguments...])
macro(velaron_require_package name debian brew)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    velaron_missing("${name}" ${debian} ${brew})
  endif()
endmacro()

# velaron_require_module(<prefix> <pkg-config module> <Debian package> <Homebrew formula>): PkgConfig::<prefix>
macro(velaron_require_module prefix module debian brew)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    velaron_missing("${module} (pkg-config)" ${debian} ${brew})
  endif()
endmacro()

# Homebrew keeps OpenSSL out of the default search paths.
if(APPLE AND NOT OPENSSL_ROOT_DIR)
  find_program(VELARON_BREW brew)
  if(VELARON_BREW)
    execute_process(COMMAND ${VELARON_BREW} --prefix openssl@3 OUTPUT_VARIABLE OPENSSL_ROOT_DIR
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
# Homebrew's libarchive is keg-only too (macOS ships an older one without its pkg-config file).
if(APPLE)
  find_program(VELARON_BREW brew)
  if(VELARON_BREW)
    execute_process(COMMAND ${VELARON_BREW} --prefix libarchive OUTPUT_VARIABLE velaron_libarchive_prefix
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(velaron_libarchive_prefix)
      set(ENV{PKG_CONFIG_PATH} "${velaron_libarchive_prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
    endif()
  endif()
endif()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  velaron_missing(pkg-config pkg-config pkg-config)
endif()
find_package(Threads REQUIRED)
velaron_require_package(OpenSSL libssl-dev openssl@3)
velaron_require_package(CURL libcurl4-openssl-dev curl)
velaron_require_package(nlohmann_json nlohmann-json3-dev nlohmann-json 3)
velaron_require_module(URIPARSER liburiparser liburiparser-dev uriparser)
velaron_require_module(ZSTD libzstd libzstd-dev zstd)
velaron_require_module(LIBARCHIVE libarchive libarchive-dev libarchive)
# A deflated link's body is inflated in-process: libarchive hands it back still compressed.
velaron_require_package(ZLIB zlib1g-dev zlib)
if(NOT APPLE)
  velaron_require_module(SYSTEMD libsystemd libsystemd-dev -)
  # The desktop's proxy (GNOME, KDE, PAC, WPAD); its plug-ins are Debian's libproxy1-plugin-* packages.
  velaron_require_module(LIBPROXY libproxy-1.0 libproxy-dev -)
endif()
if(VELARON_BUILD_UI)
  set(velaron_qt_components Core Gui Widgets)
  if(VELARON_BUILD_TESTS)
    list(APPEND velaron_qt_components Test)
  endif()
  velaron_require_package(Qt6 qt6-base-dev qt COMPONENTS ${velaron_qt_components})
endif()
if(VELARON_BUILD_TESTS)
  velaron_require_package(GTest libgtest-dev googletest)
  velaron_require_module(HTTPLIB cpp-httplib libcpp-httplib-dev cpp-httplib)
endif()
