// PIN pairing through POST "/pair": redirects, counting, lock-out with the
// injected monotonic clock, white space around the PIN.
#include "fixture.hpp"
#include "server/pairing.hpp"

namespace vantrel::testing {
namespace {

const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";

class Pairing : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        start();
    }
    // The Location of the answer to one submission of the encoded form body.
    std::string submit(std::string_view body) {
        auto r = http(port, "POST", "/pair", form, body);
        EXPECT_EQ(r.status, 303);
        EXPECT_EQ(r.body, "");
        return r.header("location");
    }
    std::string submit_pin(std::string_view pin) { return submit("pin=" + std::string(pin)); }
    void advance(std::chrono::milliseconds d) { *now_ms += d.count(); }

    const std::string paired = "/?t=" + std::string(test_token);
};

TEST_F(Pairing, RightPinLeadsToTheViewerWithTheToken) {
    EXPECT_EQ(submit("other=1&pin=482913&res=std"), paired);
}

TEST_F(Pairing, FifthWrongPinLocksForThirtySecondsAndTheRightPinThenCountsNothing) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(submit_pin("000000"), "/pair?err=wrong") << i;
    EXPECT_EQ(submit_pin("000000"), "/pair?err=locked");
    // During the lock-out even the right PIN is turned away and not counted.
    EXPECT_EQ(submit_pin(test_pin), "/pair?err=locked");
    advance(std::chrono::milliseconds(29'999));
    EXPECT_EQ(submit_pin(test_pin), "/pair?err=locked");
    advance(std::chrono::milliseconds(1));
    // Judged normally with the failures reset: a wrong PIN is merely wrong...
    EXPECT_EQ(submit_pin("111111"), "/pair?err=wrong");
    // ...and the right one pairs.
    EXPECT_EQ(submit_pin(test_pin), paired);
}

TEST_F(Pairing, AfterTheLockOutFourMoreWrongPinsAreAllowed) {
    for (int i = 0; i < 5; ++i) submit_pin("000000");
    advance(std::chrono::seconds(30));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(submit_pin("000000"), "/pair?err=wrong") << i;
    EXPECT_EQ(submit_pin("000000"), "/pair?err=locked");
}

TEST_F(Pairing, RepeatedLockOutsDoubleUpToAnHour) {
    // The first lasts the thirty seconds; patient guessing meets ever longer ones.
    const std::int64_t lengths_s[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (std::size_t n = 0; n < std::size(lengths_s); ++n) {
        for (int i = 0; i < 4; ++i) ASSERT_EQ(submit_pin("000000"), "/pair?err=wrong") << n;
        ASSERT_EQ(submit_pin("000000"), "/pair?err=locked") << n;
        advance(std::chrono::seconds(lengths_s[n]) - std::chrono::milliseconds(1));
        EXPECT_EQ(submit_pin(test_pin), "/pair?err=locked") << "lock-out " << n + 1;
        advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(submit_pin(test_pin), paired);
}

// Posts from another site's page, as a browser on the computer or the tablet sends them.
TEST_F(Pairing, GuessesPostedByOtherSitesAreRefusedWithoutCounting) {
    const std::string foreign[] = {
        "Origin: http://evil.example\r\n",
        "Origin: null\r\n",
        "Origin: https://127.0.0.1\r\n",
        "Origin: http://127.0.0.1:1\r\n",
        "Origin: http://127.0.0.1.evil.example\r\n",
        "Referer: http://evil.example/pair\r\n",
        "Referer: http://127.0.0.1@evil.example/\r\n",
        "Origin: http://evil.example\r\nReferer: http://127.0.0.1/pair\r\n",
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& headers : foreign) {
            auto r = http(port, "POST", "/pair", form + headers, "pin=000000");
            EXPECT_EQ(r.status, 403) << headers;
        }
    // Nothing was counted: four wrong guesses from the PIN page itself are still only wrong.
    const std::string own[] = {"Origin: http://127.0.0.1\r\n", "Referer: http://127.0.0.1/pair?err=wrong\r\n",
                               "ORIGIN: HTTP://127.0.0.1\r\n", ""};
    for (const auto& headers : own)
        EXPECT_EQ(http(port, "POST", "/pair", form + headers, "pin=000000").header("location"), "/pair?err=wrong")
            << headers;
    EXPECT_EQ(http(port, "POST", "/pair", form + "Origin: http://127.0.0.1\r\n", "pin=482913").header("location"),
              paired);
}

TEST_F(Pairing, SecondBrowserAfterPairingCountsAsWrong) {
    EXPECT_EQ(submit_pin(test_pin), paired);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(submit_pin(test_pin), "/pair?err=wrong") << i;
    EXPECT_EQ(submit_pin(test_pin), "/pair?err=locked");
    advance(std::chrono::seconds(31));
    EXPECT_EQ(submit_pin(test_pin), "/pair?err=wrong");  // still used after the lock-out
    // A browser that holds the token is not affected.
    EXPECT_EQ(http(port, "GET", with_token("/")).status, 200);
}

TEST_F(Pairing, RightPinIsFoundInsideUnicodeWhiteSpace) {
    // A space before it and a line feed after it, as a browser may send them.
    EXPECT_EQ(submit("pin=%20482913%0A"), paired);
}

TEST_F(Pairing, WhiteSpaceIsTrimmedOnlyAtTheEnds) {
    const char* wrong[] = {"482%20913", "4829130", "%E2%80%8B482913" /* zero-width space is no white space */,
                           "%EF%BC%94%EF%BC%98%EF%BC%92%EF%BC%99%EF%BC%91%EF%BC%93" /* full-width digits */};
    for (auto pin : wrong) EXPECT_EQ(submit_pin(pin), "/pair?err=wrong") << pin;
}

TEST(PinTrim, UnicodeWhiteSpaceAtBothEnds) {
    using server::trim_unicode_space;
    const std::pair<std::string, std::string> cases[] = {
        {" 482913\n", "482913"},
        {"\t\r\n\v\f482913", "482913"},
        {"\u3000482913\u3000", "482913"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u0085482913\u0085", "482913"},
        {"482 913", "482 913"},
        {"\u200b482913", "\u200b482913"},
        {"   ", ""},
        {"\xff 482913 \xe3", "\xff 482913 \xe3"},  // broken UTF-8 is kept, not guessed at
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
}

TEST_F(Pairing, PinWithPlusesAndNonAsciiSpacesPairs) {
    EXPECT_EQ(submit("pin=+%E3%80%80482913%09%C2%A0+"), paired);
}

TEST(TokenCheck, MatchesExactlyTheSameBytes) {
    using server::token_matches;
    const std::string token(test_token);
    EXPECT_TRUE(token_matches(token, token));
    EXPECT_FALSE(token_matches(std::nullopt, token));
    EXPECT_FALSE(token_matches(std::string(), token));
    EXPECT_FALSE(token_matches(token + "A", token));
    EXPECT_FALSE(token_matches(token.substr(0, token.size() - 1), token));
    std::string last = token;
    last.back() ^= 1;
    EXPECT_FALSE(token_matches(last, token));
    EXPECT_FALSE(token_matches(std::string(), ""));
}

}  // namespace
}  // namespace vantrel::testing
