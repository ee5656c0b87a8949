// The reason of a close frame: at most 123 bytes, and still UTF-8 after the
// cut, or the browser drops the close and the page never learns why.
#include <gtest/gtest.h>

#include <string>

#include "server/socket_handlers.hpp"

namespace vantrel::server {
namespace {

TEST(CloseReasonText, FitsTheFrameWithoutCuttingACharacter) {
    const std::string a122(122, 'a');
    struct Case {
        const char* name;
        std::string reason, want;
    } cases[] = {
        {"short text whole", "no display output", "no display output"},
        {"exactly 123 bytes whole", std::string(123, 'x'), std::string(123, 'x')},
        {"ASCII cut at 123", std::string(200, 'x'), std::string(123, 'x')},
        {"two-byte character across the limit left out", a122 + "é", a122},
        {"four-byte character across the limit left out", std::string(121, 'a') + "😀b", std::string(121, 'a')},
        {"character ending at the limit kept", std::string(121, 'a') + "é" + "tail", std::string(121, 'a') + "é"},
    };
    for (const auto& c : cases) EXPECT_EQ(close_reason_text(c.reason), c.want) << c.name;
}

}  // namespace
}  // namespace vantrel::server
