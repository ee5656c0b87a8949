// The documents built into the program from web/ (viewer page, PIN page,
// manifest, icon, control panel), looked up by their file name.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::web {

// The bytes of a built-in document ("pair.html"), or nothing when the build
// does not contain it. The bytes live as long as the program.
std::optional<std::string_view> asset(std::string_view name);

// Every built-in document's name, in the order of web/CMakeLists.txt.
std::vector<std::string_view> asset_names();

}  // namespace vantrel::web
