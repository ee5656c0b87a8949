/*
 * Tests how the session settings turn panel text into values. quality, connection_mode, resolution
 * and audio_out::audio_route each accept only their exact lowercase words and fall back to a
 * default otherwise. session_config bundles the four choices with a port.
 */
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
    // The medium pair {30, 52} is the fallback for any other text, so case changes, surrounding
    // spaces, prefixes and empty text all land there.
    const Case cases[] = {
        {"low", {20, 40}},     {"high", {60, 60}},   {"medium", {30, 52}}, {"LOW", {30, 52}},
        {"Medium", {30, 52}},  {"", {30, 52}},       {" low", {30, 52}},   {"high ", {30, 52}},
        {"lo", {30, 52}},      {"High", {30, 52}},   {std::string("low\0", 4), {30, 52}},
    };
    // The four-byte "low\0" case shows that the whole string length is compared, not just the
    // characters before the NUL.
    for (const auto& c : cases) EXPECT_EQ(quality_setting(quality(c.text)), c.expected) << "'" << c.text << "'";
}

// Wifi and retina are the fallbacks: only "cable" gives cable, and only "standard" or "scaled"
// move away from retina.
TEST(Settings, ModeAndResolutionMatchOnlyTheExactText) {
    for (std::string mode : {"wifi", "Cable", "CABLE", "cable ", "", "cabl"})
        EXPECT_EQ(connection_mode(mode), ConnectionMode::wifi) << mode;
    EXPECT_EQ(connection_mode("cable"), ConnectionMode::cable);
    for (std::string res : {"retina", "Standard", "std", "standard ", "", "Scaled", "scaled ", "retina-scaled"})
        EXPECT_EQ(resolution(res), Resolution::retina) << res;
    EXPECT_EQ(resolution("standard"), Resolution::standard);
    EXPECT_EQ(resolution("scaled"), Resolution::scaled);
}

TEST(Settings, AudioOffAndTabletOnlyByTheirExactText) {
    struct Case {
        std::string text;
        AudioRoute expected;
    };
    // both is the fallback, so capitalised or padded spellings route audio to both outputs.
    const Case cases[] = {{"off", AudioRoute::off},   {"tablet", AudioRoute::tablet}, {"both", AudioRoute::both},
                          {"Off", AudioRoute::both},  {"OFF", AudioRoute::both},      {"", AudioRoute::both},
                          {"tablet ", AudioRoute::both}};
    for (const auto& c : cases) EXPECT_EQ(audio_out::audio_route(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Settings, SessionConfigCarriesThePort) {
    const auto config = session_config("cable", "high", "tablet", "standard", 51000);
    EXPECT_EQ(config, (SessionConfig{ConnectionMode::cable, Quality::high, AudioRoute::tablet, Resolution::standard,
                                     51000}));
    // With the port left out, session_config uses default_port.
    EXPECT_EQ(session_config("", "", "", "").port, default_port);
}

}  // namespace
