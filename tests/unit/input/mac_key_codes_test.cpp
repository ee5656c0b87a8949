/*
 * Checks the macOS key translation against the shared key-name list. Each tablet key name must
 * resolve through input::special_key to a key whose virtual_key_code equals the listed number, and
 * no two distinct keys may share a code.
 */
#include "platform/macos/key_codes.hpp"

#include <gtest/gtest.h>

#include <set>

#include "input/keys.hpp"

using namespace vantrel;

namespace {

TEST(MacKeyCodes, EveryTabletKeyNameMapsToTheSystemVirtualKey) {
    struct Expected {
        std::string_view name;
        std::uint16_t code;
    };
    const Expected table[] = {
        {" ", 49},          {"Space", 49},       {"Tab", 48},        {"Enter", 36},      {"Backspace", 51},
        {"Delete", 117},    {"Escape", 53},      {"ArrowLeft", 123}, {"ArrowRight", 124}, {"ArrowDown", 125},
        {"ArrowUp", 126},   {"Shift", 56},       {"Control", 59},    {"Alt", 58},        {"Meta", 55},
    };
    // Matching sizes make the table cover every entry of special_keys, so a name added there
    // without a code here fails the test.
    ASSERT_EQ(std::size(table), input::special_keys.size());
    for (const auto& e : table) {
        auto key = input::special_key(e.name);
        // ASSERT stops at the first unknown name, because the next line dereferences the result.
        ASSERT_TRUE(key.has_value()) << e.name;
        EXPECT_EQ(platform::macos::virtual_key_code(*key), e.code) << e.name;
    }
}

TEST(MacKeyCodes, DistinctKeysHaveDistinctCodes) {
    std::set<std::uint16_t> codes;
    std::set<platform::NamedKey> keys;
    for (const auto& [name, key] : input::special_keys) {
        // Only a key's first name is checked. " " and "Space" resolve to the same key with code
        // 49, and counting the second name would look like a clash.
        if (keys.insert(key).second) {
            EXPECT_TRUE(codes.insert(platform::macos::virtual_key_code(key)).second) << name;
        }
    }
    // Fifteen names collapse to 14 keys because of that one alias.
    EXPECT_EQ(keys.size(), 14u);
}

}  // namespace
