#include "main/settings.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vantrel;

namespace {

TEST(Settings, QualityMatchesExactlyOrFallsBackToMedium) {
    struct Case {
        std::string text;
        QualitySetting expected;
    };
    const Case cases[] = {
        {"low", {20, 40}},     {"high", {60, 60}},   {"medium", {30, 52}}, {"LOW", {30, 52}},
        {"Medium", {30, 52}},  {"", {30, 52}},       {" low", {30, 52}},   {"high ", {30, 52}},
        {"lo", {30, 52}},      {"High", {30, 52}},   {std::string("low\0", 4), {30, 52}},
    };
    for (const auto& c : cases) EXPECT_EQ(quality_setting(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Settings, ModeAndResolutionMatchOnlyTheExactText) {
    for (std::string mode : {"wifi", "Cable", "CABLE", "cable ", "", "cabl"}) EXPECT_FALSE(is_cable_mode(mode)) << mode;
    EXPECT_TRUE(is_cable_mode("cable"));
    for (std::string res : {"retina", "Standard", "std", "standard ", ""})
        EXPECT_FALSE(is_standard_resolution(res)) << res;
    EXPECT_TRUE(is_standard_resolution("standard"));
}

}  // namespace
