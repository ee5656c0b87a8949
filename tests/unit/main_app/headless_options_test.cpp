// The headless runner's command line: defaults, both option forms, refusals.
#include <gtest/gtest.h>

#include <tuple>

#include "options.hpp"

namespace vantrel::headless {
namespace {

TEST(HeadlessOptions, DefaultsAreThePanelsDefaults) {
    auto o = parse_options({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, "wifi");
    EXPECT_EQ(o->quality, "medium");
    EXPECT_EQ(o->audio, "both");
    EXPECT_EQ(o->resolution, "retina");
    EXPECT_EQ(o->screens, "share");
    EXPECT_FALSE(o->json);
    EXPECT_FALSE(o->help);
    EXPECT_FALSE(o->version);
    // port stays empty until --port is given.
    EXPECT_FALSE(o->port);
}

TEST(HeadlessOptions, HelpAndVersionAreFlags) {
    // -h is accepted as a short form of --help and sets only the help flag.
    for (auto [arg, help, version] : {std::tuple{"--help", true, false}, {"-h", true, false}, {"--version", false, true}}) {
        auto o = parse_options({arg});
        ASSERT_TRUE(o) << arg;
        EXPECT_EQ(o->help, help) << arg;
        EXPECT_EQ(o->version, version) << arg;
    }
    // The version line ends in a newline of its own.
    EXPECT_EQ(version_line(), "vantrel-headless 0.1.0\n");
}

TEST(HeadlessOptions, EveryOptionInBothForms) {
    // Mixes the "--name value" and "--name=value" forms, and both must fill the same fields.
    auto o = parse_options({"--mode", "cable", "--quality=high", "--audio", "off", "--resolution=standard", "--json",
                            "--port", "8080", "--screens", "each"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->mode, "cable");
    EXPECT_EQ(o->quality, "high");
    EXPECT_EQ(o->audio, "off");
    EXPECT_EQ(o->resolution, "standard");
    EXPECT_EQ(o->screens, "each");
    EXPECT_TRUE(o->json);
    EXPECT_EQ(o->port, 8080);
    auto scaled = parse_options({"--resolution", "scaled"});
    ASSERT_TRUE(scaled) << scaled.error();
    EXPECT_EQ(scaled->resolution, "scaled");
}

TEST(HeadlessOptions, BadCommandLinesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Values are matched case-sensitively, and an empty value after '=' is refused like a wrong
    // one. Flags reject any '=value'. The port must be a whole number in range: 0 and 70000 fail,
    // as does trailing text.
    const std::vector<Case> cases{
        {{"--fast"}, "unknown option: --fast"},
        {{"wifi"}, "unknown option: wifi"},
        {{"--mode"}, "option --mode needs a value"},
        {{"--audio", "Off"}, "invalid value for --audio: Off"},
        {{"--resolution", "Scaled"}, "invalid value for --resolution: Scaled"},
        {{"--quality="}, "invalid value for --quality: "},
        {{"--json=yes"}, "option --json takes no value"},
        {{"--version=2"}, "option --version takes no value"},
        {{"--port", "0"}, "invalid port: 0"},
        {{"--port", "70000"}, "invalid port: 70000"},
        {{"--port", "80x"}, "invalid port: 80x"},
        {{"--screens", "two"}, "invalid value for --screens: two"},
    };
    for (const auto& c : cases) {
        auto o = parse_options(c.args);
        // The first argument labels a failing case in the output.
        ASSERT_FALSE(o) << c.args[0];
        EXPECT_EQ(o.error(), c.error);
    }
}

TEST(HeadlessOptions, UsageNamesEveryOptionButTheInternalOne) {
    auto text = usage("vantrel-headless");
    for (auto name : {"--mode", "--quality", "--audio", "--resolution", "--screens", "--json", "--help", "--version"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    // parse_options accepts --port, yet the help text leaves it out.
    EXPECT_EQ(text.find("--port"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::headless
