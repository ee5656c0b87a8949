# The application: AppState, sessions, commands, start-up (vantrel_app, portable)
# and the Linux executable `vantrel`.

# The control panel, gzip-compressed (no names or times stored) and built in.
set(VANTREL_PANEL_DIR ${PROJECT_SOURCE_DIR}/web/panel)
set(panel_entries "")
set(panel_gz_files "")
foreach(asset index.html:text/html panel.js:text/javascript panel.css:text/css)
  string(REPLACE ":" ";" fields ${asset})
  list(GET fields 0 name)
  list(GET fields 1 type)
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/panel/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/panel
    COMMAND gzip -n -9 -c ${VANTREL_PANEL_DIR}/${name} > ${gz}
    DEPENDS ${VANTREL_PANEL_DIR}/${name} VERBATIM)
  list(APPEND panel_entries "${name}|${type}|${gz}")
  list(APPEND panel_gz_files ${gz})
endforeach()
string(REPLACE ";" "\\;" panel_entries_arg "${panel_entries}")
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/panel_assets.cpp
  COMMAND ${CMAKE_COMMAND} "-DASSETS=${panel_entries}" -DOUT=${CMAKE_CURRENT_BINARY_DIR}/panel_assets.cpp
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_panel.cmake
  DEPENDS ${panel_gz_files} ${CMAKE_CURRENT_LIST_DIR}/embed_panel.cmake VERBATIM)

add_library(vantrel_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/panel_assets.cpp)
target_link_libraries(vantrel_app PUBLIC vantrel_includes vantrel_platform_contracts vantrel_main_basics
  vantrel_advertise vantrel_server vantrel_audio_out vantrel_discovery vantrel_platform_os Boost::json)

# The Linux backends and the GTK window are defined later (platform/linux);
# target names resolve at generation. On macOS platform/macos/platform.cmake
# links its backend and makes the executable the app bundle.
add_executable(vantrel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vantrel PRIVATE vantrel_app)
if(NOT APPLE)
  target_link_libraries(vantrel PRIVATE vantrel_platform_linux)
else()
  # Signed after every link (macOS runs no unsigned code on Apple silicon):
  # with the user's Apple Development certificate when there is one, else ad
  # hoc. The bundle itself is set up in platform/macos/platform.cmake.
  add_custom_command(TARGET vantrel POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/macos/sign-app $<TARGET_BUNDLE_DIR:vantrel>
    COMMENT "Signing Vantrel.app" VERBATIM)
endif()
