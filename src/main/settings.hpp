// The four connect settings and what each value means; exact matching.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

struct QualitySetting {
    std::uint32_t fps = 30;
    std::uint8_t jpeg_quality = 52;
    bool operator==(const QualitySetting&) const = default;
};

// "low" 20/40, "high" 60/60, anything else 30/52.
QualitySetting quality_setting(std::string_view quality);
// Exactly "cable".
bool is_cable_mode(std::string_view mode);
// Exactly "standard".
bool is_standard_resolution(std::string_view resolution);

}  // namespace vantrel
