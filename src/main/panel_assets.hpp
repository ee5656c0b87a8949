// The control panel's page, script and style sheet, gzip-compressed into the
// executable at build time.
#pragma once

#include <map>
#include <string>

#include "platform/window_shell.hpp"

namespace vantrel {

std::map<std::string, platform::WindowConfig::Asset, std::less<>> panel_assets();

}  // namespace vantrel
