# macOS: the build makes Velaron_e_Imza_Guncelleyici.app itself.
#   Contents/Info.plist                         host/Info.plist
#   Contents/MacOS/Velaron_e_Imza_Guncelleyici  the program; "ayarlar.json" goes beside it
#   Contents/Frameworks/libApp.dylib            found through the run path @executable_path/../Frameworks
#   Contents/Frameworks/libAppEngine.dylib      loaded by libApp from beside itself
#   Contents/Resources/assets                   fonts, logo, certificates
# `cmake --build build --target signed_bundle` adds the Qt frameworks (macdeployqt) and signs the bundle with
# the entitlements as VELARON_CODESIGN_IDENTITY ("-" signs ad hoc, enough to run it on this Mac).

set(VELARON_PROGRAM Velaron_e_Imza_Guncelleyici)
set_target_properties(${VELARON_PROGRAM} PROPERTIES
  MACOSX_BUNDLE ON
  MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/host/Info.plist
  BUILD_RPATH "@executable_path/../Frameworks"
  INSTALL_RPATH "@executable_path/../Frameworks")

set(contents $<TARGET_BUNDLE_CONTENT_DIR:${VELARON_PROGRAM}>)
add_custom_command(TARGET ${VELARON_PROGRAM} POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Frameworks ${contents}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:App> $<TARGET_FILE:AppEngine> ${contents}/Frameworks/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/app/assets ${contents}/Resources/assets
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELARON_BUNDLED_KEY_DIR} ${contents}/Resources/assets/release-keys
  VERBATIM)

set(VELARON_CODESIGN_IDENTITY "-" CACHE STRING "codesign identity for the bundle (\"-\": ad hoc)")
# macdeployqt sits beside qmake in the Qt installation (Homebrew links it into its bin/ as well).
set(velaron_qt_bin "")
if(TARGET Qt6::qmake)
  get_target_property(velaron_qmake Qt6::qmake IMPORTED_LOCATION)
  get_filename_component(velaron_qt_bin "${velaron_qmake}" DIRECTORY)
endif()
find_program(VELARON_MACDEPLOYQT macdeployqt HINTS ${velaron_qt_bin})
if(NOT VELARON_MACDEPLOYQT)
  velaron_missing(macdeployqt "(none: macOS only)" qt)
endif()
set(bundle $<TARGET_BUNDLE_DIR:${VELARON_PROGRAM}>)
set(entitlements ${PROJECT_SOURCE_DIR}/host/Velaron_e_Imza_Guncelleyici.entitlements)
add_custom_target(signed_bundle
  COMMAND ${VELARON_MACDEPLOYQT} ${bundle} -always-overwrite -hardened-runtime
          -codesign=${VELARON_CODESIGN_IDENTITY}
  COMMAND codesign --force --options runtime --entitlements ${entitlements}
          --sign ${VELARON_CODESIGN_IDENTITY} ${bundle}
  COMMAND codesign --verify --deep --strict ${bundle}
  DEPENDS ${VELARON_PROGRAM}
  COMMENT "Adding the Qt frameworks to the bundle and signing it with the entitlements"
  VERBATIM)
