// The names a browser may reach the pages by (against DNS rebinding) and
// the site a PIN form may come from.
#include "fixture.hpp"
#include "main/advertise.hpp"
#include "server/host_check.hpp"

namespace vantrel::testing {
namespace {

// Built from the own name "Workbench"; the cases below show it accepted both bare and with .local,
// in any case.
const std::vector<std::string> names = server::default_host_names("Workbench");

// The port is optional but must be digits within the port range; case and one trailing dot are
// ignored; IPv6 only in brackets and without a zone; names must match whole, so a suffix such as
// ".evil.example" is refused, as are partial or hex IPv4 forms and the empty host.
TEST(HostCheck, IpLiteralsAndTheComputersNamesWithOrWithoutPort) {
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"192.168.1.20:47788", true},
        {"[::1]", true},
        {"[::1]:47788", true},
        {"[fe80::1%25eth0]:47788", false},
        {"localhost", true},
        {"LocalHost:47788", true},
        {"localhost.", true},
        {"vantrel.local", true},
        {"VANTREL.LOCAL:47788", true},
        {"workbench", true},
        {"workbench.local:47788", true},
        {"evil.example", false},
        {"evil.example:47788", false},
        {"127.0.0.1.evil.example", false},
        {"localhost.evil.example", false},
        {"vantrel.local.evil.example", false},
        {"1.2.3", false},
        {"0x7f.1", false},
        {"::1", false},
        {"[::1", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:80x", false},
        {"127.0.0.1:123456", false},
        {"localhost:47788:1", false},
        {"", false},
        {"local", false},
        {"workbenc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(server::host_allowed(c.host, names), c.allowed) << c.host;
}

TEST(HostCheck, TheAdvertisedNameIsAllowedWithoutTheComputersOwn) {
    // With no own name given, the advertised name with a port still passes.
    EXPECT_TRUE(server::host_allowed(std::string(advertised_host_name) + ":47788", server::default_host_names({})));
}

TEST(HostCheck, OwnNameAlreadyEndingInLocalIsNotDoubled) {
    // An own name already ending in .local is kept as is, not turned into box.local.local.
    EXPECT_EQ(server::default_host_names("box.local"),
              (std::vector<std::string>{"localhost", "vantrel.local", "box.local"}));
    EXPECT_EQ(server::default_host_names(std::nullopt), (std::vector<std::string>{"localhost", "vantrel.local"}));
}

// Origin takes precedence over Referer: a matching Origin passes despite a foreign Referer, and a
// foreign Origin fails despite a matching one. With neither header the post passes; "null", an
// empty Origin, https, a missing port, or the host appearing only in a path all fail.
TEST(SameSitePost, OriginOrElseRefererMustNameTheHost) {
    const std::optional<std::string_view> none;
    const struct {
        std::optional<std::string_view> origin, referer;
        const char* host;
        bool allowed;
    } cases[] = {
        {none, none, "127.0.0.1:47788", true},
        {"http://127.0.0.1:47788", none, "127.0.0.1:47788", true},
        {"http://Vantrel.Local:47788", none, "vantrel.local:47788", true},
        {none, "http://127.0.0.1:47788/pair?err=wrong", "127.0.0.1:47788", true},
        {none, "http://127.0.0.1:47788", "127.0.0.1:47788", true},
        {"http://[::1]:47788", none, "[::1]:47788", true},
        {"http://127.0.0.1:47788", "http://evil.example/", "127.0.0.1:47788", true},
        {"http://evil.example", "http://127.0.0.1:47788/pair", "127.0.0.1:47788", false},
        {"null", none, "127.0.0.1:47788", false},
        {"", none, "127.0.0.1:47788", false},
        {"https://127.0.0.1:47788", none, "127.0.0.1:47788", false},
        {"http://127.0.0.1", none, "127.0.0.1:47788", false},
        {"http://127.0.0.1:47788.evil.example", none, "127.0.0.1:47788", false},
        {none, "http://evil.example/127.0.0.1:47788", "127.0.0.1:47788", false},
        {none, "about:blank", "127.0.0.1:47788", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::same_site_post(c.origin, c.referer, c.host), c.allowed)
            << c.origin.value_or("-") << " " << c.referer.value_or("-") << " " << c.host;
}

class Hosts : public ServerTest {
protected:
    // Every test here runs against a server limited to names.
    void SetUp() override {
        ServerTest::SetUp();
        server::ServerOptions options;
        options.host_names = names;
        start(options);
    }
    HttpReply get(std::string_view target, std::string_view host) {
        // A new connection per request, with Host sent verbatim so each case chooses it.
        HttpConnection c(port);
        return c.exchange("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n");
    }
};

TEST_F(Hosts, ForeignNamesReachNoRouteWhileTheUrlAndQrNamesReachEvery) {
    const std::string targets[] = {"/", with_token("/"), "/pair", with_token("/manifest.json"), "/apple-touch-icon.png"};
    for (const auto& target : targets) {
        for (auto host : {"127.0.0.1:47788", "vantrel.local:47788", "workbench.local", "localhost"})
            EXPECT_NE(get(target, host).status, 421) << target << " " << host;
        for (auto host : {"evil.example:47788", "rebound.evil.example"})
            EXPECT_EQ(get(target, host).status, 421) << target << " " << host;
    }
    EXPECT_EQ(get(with_token("/"), "vantrel.local:47788").status, 200);
    HttpConnection no_host(port);
    // A request with no Host header at all is refused in the same way.
    EXPECT_EQ(no_host.exchange("GET /pair HTTP/1.1\r\n\r\n").status, 421);
}

TEST_F(Hosts, RefusedNameNeitherUpgradesNorCountsAGuess) {
    HttpConnection c(port);
    const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The host check comes before the WebSocket upgrade, so the answer is 421, not 101.
    EXPECT_EQ(c.exchange("GET " + with_token("/stream") + " HTTP/1.1\r\nHost: evil.example\r\n" + upgrade + "\r\n").status,
              421);
    // Ten wrong PINs from a refused name all get 421; the correct PIN afterwards from an allowed
    // host still redirects to the token page.
    for (int i = 0; i < 10; ++i) {
        HttpConnection guess(port);
        EXPECT_EQ(guess
                      .exchange("POST /pair HTTP/1.1\r\nHost: evil.example\r\nContent-Type: "
                                "application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\npin=000000")
                      .status,
                  421);
    }
    auto r = http(port, "POST", "/pair", "Content-Type: application/x-www-form-urlencoded\r\n", "pin=482913");
    EXPECT_EQ(r.header("location"), "/?t=" + std::string(test_token));
}

}  // namespace
}  // namespace vantrel::testing
