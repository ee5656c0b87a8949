# macOS: the app bundle Vantrel.app and the backend's pieces. Included from the
# top-level CMakeLists.txt on APPLE only (the Linux build never reads it).
enable_language(OBJCXX)
find_package(ZLIB REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The window: AppKit + WKWebView. The command worker, the page's bridge script
# and the gzip reader are plain C++ shared with the GTK window.
set(gtk_dir ${PROJECT_SOURCE_DIR}/platform/linux/gtk)
add_library(vantrel_macos_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/window/mac_window_shell.mm
  ${CMAKE_CURRENT_LIST_DIR}/window/asset_scheme_handler.mm
  ${CMAKE_CURRENT_LIST_DIR}/window/command_bridge.mm
  ${CMAKE_CURRENT_LIST_DIR}/window/navigation_delegate.mm
  ${gtk_dir}/command_worker.cpp
  ${gtk_dir}/gunzip.cpp)
target_include_directories(vantrel_macos_window PUBLIC ${CMAKE_CURRENT_LIST_DIR}/window PRIVATE ${gtk_dir})
target_compile_options(vantrel_macos_window PRIVATE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
target_link_libraries(vantrel_macos_window
  PUBLIC vantrel_platform_contracts vantrel_options
  PRIVATE "-framework AppKit" "-framework WebKit" ZLIB::ZLIB Boost::json Threads::Threads)

# The services: the operations tables filled with the system's functions
# (native/, from logic.cmake), make_platform() and the OS calls.
add_library(vantrel_platform_macos STATIC
  ${CMAKE_CURRENT_LIST_DIR}/system/platform.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/net/linux_network_interfaces.cpp)
target_include_directories(vantrel_platform_macos PRIVATE ${PROJECT_SOURCE_DIR}/platform/linux)
target_link_libraries(vantrel_platform_macos
  PUBLIC vantrel_platform_contracts vantrel_options
  PRIVATE vantrel_macos_native vantrel_macos_window vantrel_dnssd vantrel_interface_walk)
add_library(vantrel_platform_os STATIC ${CMAKE_CURRENT_LIST_DIR}/system/os.cpp)
target_link_libraries(vantrel_platform_os PUBLIC vantrel_platform_contracts vantrel_options PRIVATE Threads::Threads)

# The bundle: the `vantrel` executable of src/main becomes Vantrel.app at the
# top of the build folder, with its Info.plist, icons, and the web pages
# already built into the executable.
set(icns ${CMAKE_BINARY_DIR}/icons/icon.icns)
set(icon_png ${CMAKE_BINARY_DIR}/icons/icon.png)
add_custom_command(OUTPUT ${icns} ${icon_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/macos/make-icns ${Python3_EXECUTABLE} ${icns}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make_icon.py --size 512 --transparent ${icon_png}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_icon.py ${PROJECT_SOURCE_DIR}/packaging/macos/make-icns
  COMMENT "Drawing the app icon" VERBATIM)
add_custom_target(vantrel_macos_icons DEPENDS ${icns} ${icon_png})
add_dependencies(vantrel vantrel_macos_icons)
# The .icns where Finder and the Dock look for CFBundleIconFile; the PNG beside
# the other resources.
set_source_files_properties(${icns} TARGET_DIRECTORY vantrel
  PROPERTIES GENERATED TRUE MACOSX_PACKAGE_LOCATION Resources)
set_source_files_properties(${icon_png} TARGET_DIRECTORY vantrel
  PROPERTIES GENERATED TRUE MACOSX_PACKAGE_LOCATION Resources/icons)
target_sources(vantrel PRIVATE ${icns} ${icon_png})
set_target_properties(vantrel PROPERTIES
  MACOSX_BUNDLE TRUE
  OUTPUT_NAME Vantrel
  MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(vantrel PRIVATE vantrel_platform_macos)
# The signing step after every link is in src/main/app.cmake: CMake attaches
# build steps only in the directory that made the target.
