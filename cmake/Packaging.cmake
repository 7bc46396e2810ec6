# Installing and the Debian packages. The program, libApp and assets/ share one private folder, since the program
# looks for its assets and "ayarlar.json" beside its link-resolved executable; /usr/bin holds a link to it.
# The release generator is a package of its own, for release machines and monitoring hosts.
#
#   cmake --install build --prefix /opt/velaron     a layout under any prefix (both packages' files)
#   cmake --build build --target package            build/velaron-e-imza-guncelleyici_<version>_<arch>.deb
#                                                   and build/velaron-manifest_<version>_<arch>.deb

include(GNUInstallDirs)

set(VELARON_PACKAGE_NAME velaron-e-imza-guncelleyici)
set(VELARON_MANIFEST_PACKAGE_NAME velaron-manifest)
set(VELARON_PRIVATE_DIR lib/${VELARON_PACKAGE_NAME})
set(VELARON_PROGRAM Velaron_e_Imza_Guncelleyici)
set(VELARON_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VELARON_PACKAGE_NAME})
# What names no component belongs to the updater's package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME updater)

# The installed program finds libApp beside itself, wherever the prefix is; libApp finds libAppEngine beside
# itself. CMake would rewrite the build tree's run path while installing, and to leave room for that it ends
# the build tree's one with an empty entry: the current folder, searched for libraries before the system's. So
# the program is linked with the build tree's run path alone and the installed copy is given its own below.
# The trailing "/" keeps the linker from sharing the string's tail with another name (no symbol or library
# name ends in "/"), so the shorter path can be written over it in place.
set_target_properties(${VELARON_PROGRAM} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN/../lib/")
install(TARGETS ${VELARON_PROGRAM} App AppEngine
  RUNTIME DESTINATION ${VELARON_PRIVATE_DIR}
  LIBRARY DESTINATION ${VELARON_PRIVATE_DIR})
install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VELARON_PRIVATE_DIR}/${VELARON_PROGRAM}\"
                        NEW_RPATH \"\\\$ORIGIN\")")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/assets/ DESTINATION ${VELARON_PRIVATE_DIR}/assets)
if(VELARON_BUNDLED_KEY_FILES)
  install(FILES ${VELARON_BUNDLED_KEY_FILES} DESTINATION ${VELARON_PRIVATE_DIR}/assets/release-keys)
endif()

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

# For administrators: an example settings file, the two guides and the program's manual page.
install(FILES ${PROJECT_SOURCE_DIR}/docs/administration.md ${PROJECT_SOURCE_DIR}/docs/publishing.md
  DESTINATION ${VELARON_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/ayarlar.json DESTINATION ${VELARON_DOC_DIR}/examples)
# Debian keeps manual pages compressed; -n leaves the time out, so the same page packs to the same bytes.
find_program(VELARON_GZIP gzip)
if(NOT VELARON_GZIP)
  velaron_missing(gzip gzip gzip)
endif()
set(man_page ${PROJECT_SOURCE_DIR}/docs/${VELARON_PROGRAM}.1)
set(man_page_packed ${PROJECT_BINARY_DIR}/man/${VELARON_PROGRAM}.1.gz)
add_custom_command(OUTPUT ${man_page_packed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${VELARON_GZIP} -9 -n -c ${man_page} > ${man_page_packed}
  DEPENDS ${man_page}
  COMMENT "Packing the manual page")
add_custom_target(velaron_man_page ALL DEPENDS ${man_page_packed})
install(FILES ${man_page_packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The release generator's package: the program and its guide.
install(TARGETS velaron-manifest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT manifest)
install(FILES ${PROJECT_SOURCE_DIR}/docs/publishing.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VELARON_MANIFEST_PACKAGE_NAME} COMPONENT manifest)

# The packages' dependencies come from the binaries themselves (dpkg-shlibdeps), plus the tools and the Qt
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
# Each package's description is its own, summary line first (a shared summary would be put above both).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater manifest)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELARON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELARON_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The updater's package.
set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME ${VELARON_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libproxy1-plugin-webkit")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(VELARON_DEB_FILE_NAME ${VELARON_PACKAGE_NAME}_${PROJECT_VERSION}_${VELARON_DEB_ARCH}.deb)
set(CPACK_DEBIAN_UPDATER_FILE_NAME ${VELARON_DEB_FILE_NAME})
set(CPACK_DEBIAN_UPDATER_DESCRIPTION "Velaron e-imza uygulamasını günceller ve başlatır
Kullanıcıların başlattığı pencere: sürüm bilgisini güncelleme sunucularından alır, imza
uygulamasını, Java çalışma ortamını ve kart sürücüsünü doğrulanmış indirmelerle günceller
ve imza uygulamasını başlatır. Ayarlar /etc/velaron-e-imza-guncelleyici/ayarlar.json
dosyasındadır; örneği ve rehberler /usr/share/doc/velaron-e-imza-guncelleyici/ içindedir.")
# The generator's: it checks mirrors over TLS against the system's certificates, and signs with minisign.
set(CPACK_DEBIAN_MANIFEST_PACKAGE_NAME ${VELARON_MANIFEST_PACKAGE_NAME})
set(CPACK_DEBIAN_MANIFEST_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_MANIFEST_PACKAGE_RECOMMENDS "minisign")
set(VELARON_MANIFEST_DEB_FILE_NAME ${VELARON_MANIFEST_PACKAGE_NAME}_${PROJECT_VERSION}_${VELARON_DEB_ARCH}.deb)
set(CPACK_DEBIAN_MANIFEST_FILE_NAME ${VELARON_MANIFEST_DEB_FILE_NAME})
set(CPACK_DEBIAN_MANIFEST_DESCRIPTION "Velaron güncelleyicisinin sürüm yayımlama aracı
velaron-manifest, sürüm klasöründen imzalı version.json ve yamaları üretir, anahtar
beyanlarını yazar ve aynaların tutarlılığını denetler (--check-mirrors). Sürüm
makineleri ve izleme sunucuları içindir; rehberi publishing.md'dir.")
include(CPack)
