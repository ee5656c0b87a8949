# make_platform() for Linux: the X11 desktop, PulseAudio, Avahi and the
# kernel's interface listing.
add_library(vantrel_platform_linux STATIC ${CMAKE_CURRENT_LIST_DIR}/platform.cpp)
target_link_libraries(vantrel_platform_linux
  PUBLIC vantrel_platform_contracts vantrel_options
  PRIVATE vantrel_linux_x11 vantrel_linux_pulse vantrel_linux_avahi vantrel_linux_net)
