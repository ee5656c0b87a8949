# Run with cmake -P: writes OUT, a C++ file defining panel_assets() from the
# gzip files in ASSETS (a list of "path|content type|gzip file").
set(body "")
set(arrays "")
set(index 0)
foreach(entry IN LISTS ASSETS)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 path)
  list(GET fields 1 type)
  list(GET fields 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char asset${index}[${size}] = {${bytes}};\n")
  string(APPEND body "    assets.emplace(\"${path}\", platform::WindowConfig::Asset{\"${type}\", "
                     "std::string_view(reinterpret_cast<const char*>(asset${index}), ${size}), true});\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from web/panel at build time.\n#include \"main/panel_assets.hpp\"\n\n"
  "namespace vantrel {\nnamespace {\n${arrays}}  // namespace\n\n"
  "std::map<std::string, platform::WindowConfig::Asset, std::less<>> panel_assets() {\n"
  "    std::map<std::string, platform::WindowConfig::Asset, std::less<>> assets;\n${body}    return assets;\n}\n\n"
  "}  // namespace vantrel\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
