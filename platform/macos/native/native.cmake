# macOS only: the operations tables filled with the system's functions.
# Frameworks: CoreGraphics, ApplicationServices (Accessibility), CoreAudio,
# ScreenCaptureKit with CoreMedia and CoreVideo (its frames), CoreFoundation,
# SystemConfiguration (the kinds of network link) and the Objective-C runtime.
enable_language(OBJCXX)
add_library(vantrel_macos_native STATIC
  ${CMAKE_CURRENT_LIST_DIR}/objc_runtime_ops.mm
  ${CMAKE_CURRENT_LIST_DIR}/core_graphics_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_audio_ops.mm
  ${CMAKE_CURRENT_LIST_DIR}/screen_capture_ops.mm
  ${CMAKE_CURRENT_LIST_DIR}/system_configuration_ops.cpp)
target_link_libraries(vantrel_macos_native
  PUBLIC vantrel_macos_logic
  PRIVATE "-framework CoreGraphics" "-framework ApplicationServices" "-framework CoreAudio"
          "-framework ScreenCaptureKit" "-framework CoreMedia" "-framework CoreVideo"
          "-framework CoreFoundation" "-framework Foundation" "-framework SystemConfiguration" objc)
# Built without ARC: the runtime table sends retain and release itself, and
# the tap description only passes through.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/objc_runtime_ops.mm PROPERTIES COMPILE_OPTIONS -fno-objc-arc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/core_audio_ops.mm PROPERTIES COMPILE_OPTIONS -fno-objc-arc)
# The stream's objects live in blocks and C++ structs: ARC keeps them.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/screen_capture_ops.mm PROPERTIES COMPILE_OPTIONS -fobjc-arc)
