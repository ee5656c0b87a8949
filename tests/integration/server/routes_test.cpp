// The route table, the access checks and the refusal texts over real HTTP.
#include <fstream>
#include <sstream>
#include <tuple>

#include "fixture.hpp"
#include "server/pages.hpp"
#include "web/web_assets.hpp"

namespace vantrel::testing {
namespace {

// Content type the server puts on its plain-text refusal bodies. The tests compare it as a whole
// string, so the charset parameter must match too.
constexpr std::string_view plain_text = "text/plain; charset=utf-8";
// Content type expected on the viewer page and on the PIN page.
constexpr std::string_view html = "text/html; charset=utf-8";
// These are the headers a WebSocket opening handshake needs: Connection and Upgrade asking for the
// switch, version 13, and a key. Tests that want to get past the handshake checks append them.
// Then only the query, the origin or the HTTP version decides the answer.
const std::string upgrade_headers =
    "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// Reads a file from the source tree in binary mode, so the PNG bytes come back without line-end
// translation. The result is compared with what the server sends. If the file cannot be opened,
// nothing is inserted and the result is an empty string.
std::string file_bytes(const std::string& relative) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture whose server is already listening when each test body runs. start() comes after
// ServerTest::SetUp so the base fixture's state is in place before the server begins.
// RoutesWording below leaves start out so it can pass its own inputs.
class Routes : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        start();
    }
};

// No response of the program carries expiry, cookie or cross-origin headers.
void expect_no_extra_headers(const HttpReply& r) {
    // rfind with position 0 can only match at the first character, so it works as a starts-with
    // test. Any header whose name begins with access-control- fails the check and is printed.
    for (const auto& [name, value] : r.headers) {
        EXPECT_NE(name, "expires");
        EXPECT_NE(name, "set-cookie");
        EXPECT_EQ(name.rfind("access-control-", 0), std::string::npos) << name;
    }
}

TEST_F(Routes, UnknownPathsAreNotFoundWithAnEmptyBody) {
    // These are near misses of real routes: a file name that is not routed, a trailing slash, a
    // sub-path of /stream and a capital letter. Each gets 404, so paths are matched exactly and
    // with case.
    for (auto target : {"/index.html", "/pair/", "/stream/x", "/favicon.ico", "/Pair"}) {
        auto r = http(port, "GET", target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(r.body, "") << target;
    }
    // A well-formed form POST to an unknown path is still 404, not 405 or a form refusal. The
    // route lookup answers before method or body handling.
    EXPECT_EQ(http(port, "POST", "/nowhere", "Content-Type: application/x-www-form-urlencoded\r\n", "pin=1").status,
              404);
}

TEST_F(Routes, OtherMethodsOnListedPathsAreNotAllowed) {
    // Each listed path is paired with a method it does not accept. The answer is 405 rather than
    // the 404 of unknown paths. OPTIONS on / is refused the same way, so no preflight answer is
    // given.
    const std::pair<const char*, const char*> cases[] = {
        {"PUT", "/pair"},         {"DELETE", "/pair"},     {"POST", "/"},
        {"POST", "/stream"},      {"PUT", "/audio"},       {"POST", "/manifest.json"},
        {"PATCH", "/apple-touch-icon.png"}, {"OPTIONS", "/"},
    };
    for (auto [method, target] : cases) {
        auto r = http(port, method, target);
        EXPECT_EQ(r.status, 405) << method << " " << target;
        EXPECT_EQ(r.body, "") << method << " " << target;
    }
}

// Every wrong form of the token is redirected to the PIN page with 303 and an empty body, not
// refused with an error status.
TEST_F(Routes, ViewerPageNeedsTheExactToken) {
    const std::string token(test_token);
    std::string wrong_case = token;
    // Only the first character's case changes. If this target is refused, the token comparison is
    // case-sensitive.
    wrong_case[0] = char(std::tolower(wrong_case[0]));
    // The refused targets are: no query, an empty value, a changed case, one character too many,
    // one too few, a leading encoded space, an upper-case parameter name and a value that is not
    // the current token.
    for (std::string target : {std::string("/"), std::string("/?t="), std::string("/?t=") + wrong_case,
                               "/?t=" + token + "x", "/?t=" + token.substr(1), "/?t=%20" + token,
                               "/?T=" + token, std::string("/?t=previoussessiontoken")}) {
        auto r = http(port, "GET", target);
        EXPECT_EQ(r.status, 303) << target;
        EXPECT_EQ(r.header("location"), "/pair") << target;
        EXPECT_EQ(r.body, "") << target;
    }
    // The token is accepted alone or with other parameters before or after it. Every accepted form
    // returns the same page.
    for (std::string target : {with_token("/"), with_token("/") + "&res=std", "/?res=std&t=" + token,
                               // percent escapes are decoded before the comparison
                               "/?t=%" + std::string("54") + token.substr(1),
                               // a stray escape elsewhere is kept as text, not refused
                               with_token("/") + "&res=%", with_token("/") + "&x=%zz&y=100%"}) {
        auto r = http(port, "GET", target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.header("content-type"), html);
        // An empty HostWording fills in the default texts (see the FillWording cases). So the body
        // must be the built-in viewer.html with those words in place.
        EXPECT_EQ(r.body, server::fill_wording(*web::asset("viewer.html"), {}));
        expect_no_extra_headers(r);
    }
}

TEST_F(Routes, TokenGivenTwiceIsABadQueryEvenWhenRight) {
    // Both copies of t carry the right token. The 400 therefore comes from reading the query,
    // before any comparison of its value.
    const std::string twice = "?t=" + std::string(test_token) + "&t=" + std::string(test_token);
    for (auto path : {"/", "/manifest.json"}) {
        // path is a const char*, and twice is a std::string. The sum is built by the standard
        // operator+ for a pointer and a string.
        auto r = http(port, "GET", path + twice);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.header("content-type"), plain_text);
        EXPECT_EQ(r.body, "Failed to deserialize query string: duplicate field `t`");
    }
    for (auto path : {"/stream", "/audio"}) {
        // The socket routes get the full upgrade headers, so the handshake checks pass and the
        // doubled field is the only fault left.
        auto r = http(port, "GET", path + twice, upgrade_headers);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body, "Failed to deserialize query string: duplicate field `t`");
    }
}

TEST_F(Routes, ManifestNeedsTheTokenAndIsServedByteForByte) {
    // Without the token the manifest is refused with 401. The reply has no content-type header at
    // all and no body. This differs from the viewer page, which redirects.
    auto refused = http(port, "GET", "/manifest.json");
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, "");
    EXPECT_FALSE(refused.has("content-type"));

    auto r = http(port, "GET", with_token("/manifest.json"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/manifest+json");
    // These are the exact bytes, including indentation and the final newline. Any change in the
    // served manifest's layout fails this comparison.
    EXPECT_EQ(r.body,
              "{\n"
              "  \"name\": \"Vantrel\",\n"
              "  \"short_name\": \"Vantrel\",\n"
              "  \"display\": \"fullscreen\",\n"
              "  \"orientation\": \"any\",\n"
              "  \"start_url\": \"/\",\n"
              "  \"background_color\": \"#000000\",\n"
              "  \"theme_color\": \"#000000\",\n"
              "  \"icons\": [\n"
              "    {\n"
              "      \"src\": \"/apple-touch-icon.png\",\n"
              "      \"sizes\": \"180x180\",\n"
              "      \"type\": \"image/png\"\n"
              "    }\n"
              "  ]\n"
              "}\n");
    expect_no_extra_headers(r);
}

TEST_F(Routes, PinPageAndIconAreOpenAndTheSameForEveryQuery) {
    // The PIN page and the icon need no token. Queries such as err, or even a doubled t, are not
    // read here, so the duplicate-field refusal does not reach this route.
    auto page = http(port, "GET", "/pair");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("content-type"), html);
    // The expectation is read from web/pair.html on disk and then filled with the default wording.
    // The served page must equal that file apart from the words.
    EXPECT_EQ(page.body, server::fill_wording(file_bytes("web/pair.html"), {}));
    for (auto target : {"/pair?err=locked", "/pair?err=wrong", "/pair?t=x&t=y"})
        EXPECT_EQ(http(port, "GET", target).body, page.body) << target;
    expect_no_extra_headers(page);

    auto icon = http(port, "GET", "/apple-touch-icon.png");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("content-type"), "image/png");
    EXPECT_EQ(icon.body, file_bytes("web/apple-touch-icon.png"));
    // The first eight bytes are the signature every PNG file begins with. This guards against two
    // empty reads comparing equal.
    EXPECT_EQ(icon.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// The pages name the computer the server runs on: the Mac's exact texts by
// default, "computer" / "computadora" on Linux; no placeholder reaches the tablet.
TEST(FillWording, OnlyWholePlaceholdersAreReplacedAndWordsAreNotReadAgain) {
    const platform::HostWording linux{"linux", "computer", "computadora"};
    // The replacement values themselves look like placeholders. This shows that text put in by a
    // replacement is never scanned again.
    const platform::HostWording odd{"linux", "{{computer_es}}", "}}"};
    // Trace of the odd case: "{{computer_en}}" becomes "{{computer_es}}". Scanning resumes after
    // the inserted text, so that text stays. The following "computer_es}}" lacks opening braces
    // and stays as well. In "{{{computer_en}}}" the inner placeholder matches from the second
    // brace, which leaves "{computer}". A capitalised name or single braces are not placeholders.
    const std::vector<std::tuple<std::string, platform::HostWording, std::string>> cases{
        {"{{computer_en}}{{computer_es}}", linux, "computercomputadora"},
        {"tu {{computer_es}}.", {}, "tu Mac."},
        {"{{computer_en", linux, "{{computer_en"},
        {"{{Computer_en}} {computer_en} {{{computer_en}}}", linux, "{{Computer_en}} {computer_en} {computer}"},
        {"{{computer_en}}computer_es}}", odd, "{{computer_es}}computer_es}}"},
        {"", linux, ""},
    };
    for (const auto& [page, wording, filled] : cases) EXPECT_EQ(server::fill_wording(page, wording), filled) << page;
}

// No start in SetUp here. Each case starts its own server with its own wording.
class RoutesWording : public ServerTest {};

TEST_F(RoutesWording, ThePagesNameTheComputerOfTheirSystem) {
    struct Case {
        platform::HostWording wording;
        std::string connecting;
        std::string instruction;
        std::string absent;
    };
    const std::vector<Case> cases{
        {{}, "Conectando con tu Mac… / Connecting to your Mac…",
         "Enter the 6-digit code shown on your Mac. / Ingresa el código de 6 dígitos que aparece en tu Mac.",
         "computer"},
        {{"linux", "computer", "computadora"},
         "Conectando con tu computadora… / Connecting to your computer…",
         "Enter the 6-digit code shown on your computer. / Ingresa el código de 6 dígitos que aparece en tu "
         "computadora.",
         "your Mac"},
    };
    for (const auto& c : cases) {
        // On the first pass no server runs yet, because this fixture's SetUp does not start one.
        // On the next pass the previous case's server is cancelled before a new one starts.
        if (task) task->cancel();
        // A fresh port keeps the new server off the one the cancelled server held.
        port = free_port();
        auto in = inputs();
        in.wording = c.wording;
        start(std::move(in));
        auto viewer = http(port, "GET", with_token("/"));
        auto pair = http(port, "GET", "/pair");
        ASSERT_EQ(viewer.status, 200);
        ASSERT_EQ(pair.status, 200);
        // The whole paragraph, tags included, is matched. The words must sit in the right element,
        // not just somewhere in the page.
        EXPECT_NE(viewer.body.find("<p id=\"msg\">" + c.connecting + "</p>"), std::string::npos) << c.wording.system;
        EXPECT_NE(pair.body.find("<p id=\"instruction\">" + c.instruction + "</p>"), std::string::npos)
            << c.wording.system;
        // No "{{" left means every placeholder was filled. The absent word checks that the other
        // system's wording appears nowhere. For the default case the word "computer" must not
        // occur anywhere in either page.
        for (const auto* body : {&viewer.body, &pair.body}) {
            EXPECT_EQ(body->find("{{"), std::string::npos) << c.wording.system;
            EXPECT_EQ(body->find(c.absent), std::string::npos) << c.wording.system;
        }
        // Only the words differ: the rest of the page is the built-in document.
        EXPECT_EQ(viewer.body, server::fill_wording(*web::asset("viewer.html"), c.wording));
    }
}

TEST_F(Routes, HeadIsAnsweredLikeGetWithoutTheBody) {
    // Plain "/" is included, so a redirect's status and location header must also match between
    // GET and HEAD.
    for (auto target : {std::string("/pair"), with_token("/"), with_token("/manifest.json"),
                        std::string("/apple-touch-icon.png"), std::string("/")}) {
        auto get = http(port, "GET", target);
        auto head = http(port, "HEAD", target);
        EXPECT_EQ(head.status, get.status) << target;
        EXPECT_EQ(head.body, "") << target;
        // HEAD sends no body but announces the length the GET body has.
        EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size())) << target;
        EXPECT_EQ(head.header("content-type"), get.header("content-type")) << target;
        EXPECT_EQ(head.header("location"), get.header("location")) << target;
    }
}

// The first failing check decides the answer, in this order: method, Connection, Upgrade, version,
// key, then token. with_token alternates across the cases to show that a present token never
// changes which refusal wins. Only the last case has every header and lacks just the token.
TEST_F(Routes, SocketRequestsAreCheckedForTheUpgradeBeforeTheToken) {
    struct Case {
        const char* name;
        std::string method, headers;
        int status;
        std::string body;
        bool with_token;
    };
    const std::string version = "Sec-WebSocket-Version: 13\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // HEAD is refused with 405 and a text body whose length appears in content-length, though no
    // body bytes are sent.
    const Case cases[] = {
        {"head", "HEAD", upgrade_headers, 405, "Request method must be `GET`", true},
        {"no connection upgrade", "GET", "Upgrade: websocket\r\n" + version + key, 400,
         "Connection header did not include 'upgrade'", false},
        {"connection keep-alive only", "GET", "Connection: keep-alive\r\nUpgrade: websocket\r\n" + version + key, 400,
         "Connection header did not include 'upgrade'", true},
        {"no upgrade header", "GET", "Connection: Upgrade\r\n" + version + key, 400,
         "`Upgrade` header did not include 'websocket'", false},
        {"other upgrade", "GET", "Connection: Upgrade\r\nUpgrade: h2c\r\n" + version + key, 400,
         "`Upgrade` header did not include 'websocket'", true},
        {"version 12", "GET", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 12\r\n" + key,
         400, "`Sec-WebSocket-Version` header did not include '13'", false},
        {"no version", "GET", "Connection: Upgrade\r\nUpgrade: websocket\r\n" + key, 400,
         "`Sec-WebSocket-Version` header did not include '13'", true},
        {"no key", "GET", "Connection: Upgrade\r\nUpgrade: websocket\r\n" + version, 400,
         "`Sec-WebSocket-Key` header missing", false},
        {"no token", "GET", upgrade_headers, 401, "invalid pairing token", false},
    };
    for (auto path : {"/stream", "/audio"}) {
        for (const auto& c : cases) {
            const std::string target = c.with_token ? with_token(path) : std::string(path);
            auto r = http(port, c.method, target, c.headers);
            EXPECT_EQ(r.status, c.status) << path << ": " << c.name;
            EXPECT_EQ(r.header("content-type"), plain_text) << path << ": " << c.name;
            if (c.method == "HEAD")
                EXPECT_EQ(r.header("content-length"), std::to_string(c.body.size())) << path;
            else
                EXPECT_EQ(r.body, c.body) << path << ": " << c.name;
        }
        // A token that is present but wrong gets the same 401 and text as a missing one.
        auto wrong = http(port, "GET", std::string(path) + "?t=wrong", upgrade_headers);
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.body, "invalid pairing token");

        // HTTP/1.0 cannot switch protocols.
        HttpConnection old(port);
        // The request is well formed, carries the right token and has every upgrade header. Yet
        // under HTTP/1.0 it is answered with 426.
        auto r = old.exchange("GET " + with_token(path) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + upgrade_headers + "\r\n");
        EXPECT_EQ(r.status, 426);
        EXPECT_EQ(r.body, "WebSocket request couldn't be upgraded since no upgrade state was present");
    }
    // None of the refused requests became a client, so the count is still zero after all of them.
    EXPECT_EQ(client_count->load(), 0u);
}

// A page of another site that learned the token cannot open the sockets from
// the visitor's browser; clients that are no browser send no Origin.
TEST_F(Routes, SocketUpgradeFromAnotherSitesPageIsForbidden) {
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::optional<std::string> none;
    const struct {
        const char* name;
        std::optional<std::string> origin;
        int status;  // with the right token
    } cases[] = {
        {"no origin", none, 101},
        {"the server's own page", "http://" + own, 101},
        {"own page, scheme and name in capitals", "HTTP://127.0.0.1:" + std::to_string(port), 101},
        {"opaque origin", "null", 403},
        {"empty origin", "", 403},
        {"another site", "http://evil.example", 403},
        {"another port of this host", "http://127.0.0.1:8080", 403},
        {"this host without the port", "http://127.0.0.1", 403},
        {"another name of this computer", "http://localhost:" + std::to_string(port), 403},
        {"secure scheme", "https://" + own, 403},
        {"own host as a prefix", "http://" + own + ".evil.example", 403},
    };
    for (auto path : {"/stream", "/audio"}) {
        for (const auto& c : cases) {
            // A foreign page learns nothing of the token either: it is refused before the check.
            for (const std::string& target : {with_token(path), std::string(path) + "?t=wrong"}) {
                const bool right_token = target == with_token(path);
                // Where the origin passes, a wrong token gets 401. Where it is refused, the answer
                // is 403 whatever the token. For example, "another site" with "?t=wrong" expects
                // 403, not 401, so the origin is checked first.
                const int expected = c.status == 101 && !right_token ? 401 : c.status;
                HttpConnection conn(port);
                // The request is written by hand so the Origin header can be left out entirely or
                // set to an exact value, including an empty one.
                auto r = conn.exchange("GET " + target + " HTTP/1.1\r\nHost: " + own + "\r\n" + upgrade_headers +
                                       (c.origin ? "Origin: " + *c.origin + "\r\n" : std::string()) + "\r\n");
                EXPECT_EQ(r.status, expected) << path << ": " << c.name << (right_token ? "" : ", wrong token");
                if (expected == 403) {
                    EXPECT_EQ(r.header("content-type"), plain_text) << path << ": " << c.name;
                    EXPECT_EQ(r.body, "cross-site socket") << path << ": " << c.name;
                }
            }
        }
    }
}

// The pages that carry or lead to the token may neither be framed by another
// page, nor kept on disk, nor leak their address to the next site, nor be
// read as another type. The icon holds no secret and may be cached.
TEST_F(Routes, TokenPagesAreNeitherFramedNorCachedNorReferred) {
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const struct {
        const char* name;
        std::string method, target, headers, body;
        int status;
    } cases[] = {
        {"viewer page", "GET", with_token("/"), "", "", 200},
        {"viewer page, head", "HEAD", with_token("/"), "", "", 200},
        {"viewer page without the token", "GET", "/", "", "", 303},
        {"PIN page", "GET", "/pair?err=wrong", "", "", 200},
        {"wrong PIN", "POST", "/pair", form, "pin=000000", 303},
        {"right PIN, answered with the token", "POST", "/pair", form, "pin=" + std::string(test_pin), 303},
        {"PIN posted by another site", "POST", "/pair", form + "Origin: http://evil.example\r\n", "pin=1", 403},
        {"PIN form of another type", "POST", "/pair", "", "pin=1", 415},
        {"manifest", "GET", with_token("/manifest.json"), "", "", 200},
        {"manifest without the token", "GET", "/manifest.json", "", "", 401},
    };
    // Every answer on a token route must carry all four headers: successes, redirects and refusals
    // alike. This includes the 403 for a foreign origin and the 415 for a wrong content type.
    for (const auto& c : cases) {
        auto r = http(port, c.method, c.target, c.headers, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.header("content-security-policy"), "frame-ancestors 'none'") << c.name;
        EXPECT_EQ(r.header("referrer-policy"), "same-origin") << c.name;
        EXPECT_EQ(r.header("cache-control"), "no-store") << c.name;
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << c.name;
    }
    auto icon = http(port, "GET", "/apple-touch-icon.png");
    EXPECT_EQ(icon.status, 200);
    // The icon may be cached, so it carries no cache-control. It still keeps nosniff.
    EXPECT_FALSE(icon.has("cache-control"));
    EXPECT_EQ(icon.header("x-content-type-options"), "nosniff");
}

// After an upgrade is refused with 401, the same TCP connection still serves a plain request. The
// refusal neither closes the connection nor leaves it in socket mode.
TEST_F(Routes, RefusedUpgradeLeavesAnOrdinaryHttpConnection) {
    HttpConnection c(port);
    auto refused = c.exchange(request("GET", "/stream?t=wrong", upgrade_headers));
    EXPECT_EQ(refused.status, 401);
    auto page = c.exchange(request("GET", "/pair"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, server::fill_wording(file_bytes("web/pair.html"), {}));
}

TEST_F(Routes, KeptAliveConnectionServesRequestsInOrder) {
    HttpConnection c(port);
    // Pipelined: both requests are sent before either answer is read.
    c.send(request("GET", "/nothing") + request("GET", with_token("/manifest.json")));
    EXPECT_EQ(c.read().status, 404);
    EXPECT_EQ(c.read().status, 200);
    // With Connection: close the server still answers this request, then closes the connection
    // itself.
    auto closing = c.exchange(request("GET", "/pair", "Connection: close\r\n"));
    EXPECT_EQ(closing.status, 200);
    EXPECT_TRUE(c.closed_by_server());
}

// These refusals come from reading the form, before any PIN comparison. Content type gives 415,
// missing or repeated fields give 422, and an oversized body gives 413.
TEST_F(Routes, PinFormRefusalsComeFromTheFormReading) {
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char* name;
        std::string headers, body;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"no content type", "", "pin=482913", 415,
         "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
        {"json", "Content-Type: application/json\r\n", "{\"pin\":\"482913\"}", 415,
         "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
        {"no pin", form, "code=482913", 422, "Failed to deserialize form body: missing field `pin`"},
        {"empty body", form, "", 422, "Failed to deserialize form body: missing field `pin`"},
        {"pin twice", form, "pin=482913&pin=482913", 422, "Failed to deserialize form body: duplicate field `pin`"},
        {"too large", form, "pin=482913&pad=" + std::string(20000, 'a'), 413,
         "Failed to buffer the request body: length limit exceeded"},
    };
    for (const auto& c : cases) {
        auto r = http(port, "POST", "/pair", c.headers, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.header("content-type"), plain_text) << c.name;
        EXPECT_EQ(r.body, c.text) << c.name;
    }
    // A broken chunked body cannot be read.
    HttpConnection broken(port);
    // "zz" is not a valid hexadecimal chunk size, so the body cannot be buffered. Only the start
    // of the refusal text is compared.
    auto r = broken.exchange("POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form +
                             "Transfer-Encoding: chunked\r\n\r\nzz\r\npin=1\r\n0\r\n\r\n");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.rfind("Failed to buffer the request body: ", 0), 0u) << r.body;

    // A length far beyond any form is refused from the header alone, with an answer.
    HttpConnection huge(port);
    // The header announces 2,000,000 bytes but none follow. A reply still arrives, so the length
    // is judged from Content-Length before waiting for the body.
    auto big = huge.exchange("POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\n" + form + "Content-Length: 2000000\r\n\r\n");
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");

    // None of these refusals counted as a wrong PIN: the right one still pairs.
    auto paired = http(port, "POST", "/pair", form, "pin=" + std::string(test_pin) + "&note=100%");
    EXPECT_EQ(paired.header("location"), "/?t=" + std::string(test_token));
}

}  // namespace
}  // namespace vantrel::testing
