# The list of desktop backends and the choice among them -> vantrel_linux_desktops
add_library(vantrel_linux_desktops STATIC ${CMAKE_CURRENT_LIST_DIR}/desktop_backends.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/desktop_choice.cpp)
target_include_directories(vantrel_linux_desktops PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_linux_desktops
  PUBLIC vantrel_platform_contracts vantrel_options
  PRIVATE vantrel_linux_x11 vantrel_linux_mutter vantrel_linux_sway)

# make_platform() for Linux: the desktop backend the session runs (X11, GNOME or sway on Wayland), the
# GTK window, PulseAudio, Avahi and the kernel's interface listing.
add_library(vantrel_platform_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/platform.cpp)
target_include_directories(vantrel_platform_linux PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_platform_linux
  PUBLIC vantrel_platform_contracts vantrel_options
  PRIVATE vantrel_linux_desktops vantrel_linux_pulse vantrel_linux_avahi vantrel_linux_net vantrel_linux_gtk
          vantrel_platform_os)
