# What `cmake --install` puts on a Linux system: the two programs, the desktop
# entry, the AppStream metainfo, the man pages and the icon in the hicolor
# theme. packaging/build-deb turns that tree into the Debian package.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VANTREL_APP_ID com.talmek.vantrel)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS vantrel vantrel-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${VANTREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${VANTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_dir}/vantrel.1 ${packaging_dir}/vantrel-headless.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The desktop icon is the home-screen icon's drawing (tools/make_icon.py) at
# the theme's usual sizes, see-through outside its rounded square.
set(icon_files "")
foreach(size 16 22 24 32 48 64 128 256)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${VANTREL_APP_ID}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_icon.py --size ${size} --transparent ${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py
    COMMENT "Drawing the ${size}x${size} desktop icon" VERBATIM)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND icon_files ${icon})
endforeach()
add_custom_target(vantrel_desktop_icons ALL DEPENDS ${icon_files})
