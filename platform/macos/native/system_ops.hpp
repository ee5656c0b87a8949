// The operations tables filled with the system's own functions (macOS only).
#pragma once

#include <memory>

#include "platform/macos/core_audio_ops.hpp"
#include "platform/macos/core_graphics_ops.hpp"
#include "platform/macos/objc_ops.hpp"
#include "platform/macos/screen_capture_ops.hpp"
#include "platform/macos/system_configuration_ops.hpp"

namespace vantrel::platform::macos {

std::shared_ptr<const ObjcOps> objc_runtime_ops();
std::shared_ptr<const CoreGraphicsOps> core_graphics_ops();
std::shared_ptr<const CoreAudioOps> core_audio_ops();
std::shared_ptr<const ScreenCaptureOps> screen_capture_ops();
std::shared_ptr<const SystemConfigurationOps> system_configuration_ops();

}  // namespace vantrel::platform::macos
