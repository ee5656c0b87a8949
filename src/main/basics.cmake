# Settings, the session's secrets, the connection address and its QR code.
pkg_check_modules(LIBQRENCODE REQUIRED IMPORTED_TARGET GLOBAL libqrencode)
add_library(vantrel_main_basics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secrets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/address.cpp)
target_link_libraries(vantrel_main_basics PUBLIC vantrel_includes PRIVATE PkgConfig::LIBQRENCODE vantrel_platform_os)
