# Writes OUTPUT, a C++ file defining vantrel::web::asset() over the files
# NAMES ("|"-separated, relative to SOURCE_DIR), each as a byte array.
string(REPLACE "|" ";" names "${NAMES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name ${names})
  file(READ ${SOURCE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 32 bytes keep the generated file readable for a compiler error.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "alignas(8) const unsigned char data_${index}[] = {\n${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", data_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from web/ by embed.cmake; do not edit.
#include \"web/web_assets.hpp\"

#include <cstddef>

namespace vantrel::web {
namespace {
${arrays}
struct Entry {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};
const Entry entries[] = {
${entries}    {{}, nullptr, 0},
};
}  // namespace

std::optional<std::string_view> asset(std::string_view name) {
    for (const auto& e : entries)
        if (e.data && e.name == name) return std::string_view(reinterpret_cast<const char*>(e.data), e.size);
    return std::nullopt;
}

std::vector<std::string_view> asset_names() {
    std::vector<std::string_view> names;
    for (const auto& e : entries)
        if (e.data) names.push_back(e.name);
    return names;
}

}  // namespace vantrel::web
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
