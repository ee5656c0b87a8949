// The application's fixed identity.
#pragma once

#include <string_view>

namespace vantrel::identity {

inline constexpr std::string_view product_name = "Vantrel";
// main prints this after "vantrel " in its --version answer.
inline constexpr std::string_view version = "0.1.0";
inline constexpr std::string_view identifier = "com.talmek.vantrel";
inline constexpr std::string_view description_macos = "Turn any tablet into a true extended display for your Mac";
// main prints this as the first line of its --help text, followed by a full stop.
inline constexpr std::string_view description_linux =
    "Turn any tablet into a true extended display for your computer";

}  // namespace vantrel::identity
