// Inflates the gzip members the build embeds (the control panel's assets).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::linux_gtk {

std::expected<std::string, std::string> gunzip(std::string_view compressed);

}  // namespace vantrel::linux_gtk
