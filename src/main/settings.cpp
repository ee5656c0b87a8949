#include "main/settings.hpp"

namespace vantrel {

QualitySetting quality_setting(std::string_view quality) {
    if (quality == "low") return {20, 40};
    if (quality == "high") return {60, 60};
    return {30, 52};
}

bool is_cable_mode(std::string_view mode) { return mode == "cable"; }

bool is_standard_resolution(std::string_view resolution) { return resolution == "standard"; }

}  // namespace vantrel
