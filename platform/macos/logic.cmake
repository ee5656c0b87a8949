# The macOS backend's logic above its operations tables: plain C++ built on
# every OS so that its tests run here; native/ fills the tables on a Mac.
add_library(vantrel_macos_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mac_virtual_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_stream_pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mac_system_audio.cpp)
target_include_directories(vantrel_macos_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_macos_logic PUBLIC vantrel_platform_contracts vantrel_options Threads::Threads
                                          PRIVATE vantrel_input)

if(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/native/native.cmake)
endif()
