# Installing and the Debian package. The program, libApp and assets/ share one private folder, since the program
# looks for its assets and "ayarlar.json" beside its link-resolved executable; /usr/bin holds a link to it.
#
#   cmake --install build --prefix /opt/velaron     a layout under any prefix
#   cmake --build build --target package            build/velaron-e-imza-guncelleyici_<version>_<arch>.deb

include(GNUInstallDirs)

set(VELARON_PACKAGE_NAME velaron-e-imza-guncelleyici)
set(VELARON_PRIVATE_DIR lib/${VELARON_PACKAGE_NAME})
set(VELARON_PROGRAM Velaron_e_Imza_Guncelleyici)

# The installed program finds libApp beside itself, wherever the prefix is; libApp finds libAppEngine beside
# itself.
set_target_properties(${VELARON_PROGRAM} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${VELARON_PROGRAM} App AppEngine
  RUNTIME DESTINATION ${VELARON_PRIVATE_DIR}
  LIBRARY DESTINATION ${VELARON_PRIVATE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/assets/ DESTINATION ${VELARON_PRIVATE_DIR}/assets)

# A relative link keeps working under any prefix and inside the package.
set(link ${PROJECT_BINARY_DIR}/package-link/${VELARON_PROGRAM})
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/package-link)
file(CREATE_LINK ../${VELARON_PRIVATE_DIR}/${VELARON_PROGRAM} ${link} SYMBOLIC)
install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})

# The folder administrators put the machine-wide "ayarlar.json" in (read when none stands beside the program):
# /etc in the package (prefix /usr), <prefix>/etc under any other prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"/usr$\")
    get_filename_component(etc \"\${CMAKE_INSTALL_PREFIX}/../etc\" ABSOLUTE)
  else()
    set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${etc}/${VELARON_PACKAGE_NAME}\")
")

install(FILES ${PROJECT_SOURCE_DIR}/host/${VELARON_PACKAGE_NAME}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/assets/images/velaron_signer_446x278.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME ${VELARON_PACKAGE_NAME}.png)

# The package's dependencies come from the binaries themselves (dpkg-shlibdeps), plus the tools and the Qt
# platform plug-ins that no library link names.
find_program(VELARON_DPKG dpkg)
find_program(VELARON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VELARON_DPKG OR NOT VELARON_DPKG_SHLIBDEPS)
  velaron_missing("dpkg-shlibdeps (for the Debian package)" dpkg-dev "(none: the .deb is built on Debian)")
endif()
execute_process(COMMAND ${VELARON_DPKG} --print-architecture
  OUTPUT_VARIABLE VELARON_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(VELARON_PACKAGE_MAINTAINER "Velaron <paket@velaron.example.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELARON_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velaron)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velaron e-imza uygulamasını günceller ve başlatır")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELARON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELARON_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libproxy1-plugin-webkit")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(VELARON_DEB_FILE_NAME ${VELARON_PACKAGE_NAME}_${PROJECT_VERSION}_${VELARON_DEB_ARCH}.deb)
set(CPACK_DEBIAN_FILE_NAME ${VELARON_DEB_FILE_NAME})
include(CPack)
