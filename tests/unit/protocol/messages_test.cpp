/*
 * Checks the protocol's JSON readers and writers against tables of texts and their expected
 * results. read_client_msg turns one text into a ClientMsg variant, or into nothing when the text
 * is not a single strict JSON object of a known kind with every member that kind needs. read_hello
 * reads the same greeting members but accepts any string as type. The tables pin down number
 * ranges, duplicate and nested members, escapes, white space, the tablet id, secret and capability
 * rules, and independence from the process locale. cursor_message and update_message are checked
 * for their exact member order and spacing.
 */
#include "protocol/reader.hpp"
#include "protocol/writer.hpp"
#include "protocol/json_members.hpp"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

// One row of the client table: a name printed on failure, the text to read, and the message it
// should give, or nullopt when reading must fail.
struct Case {
    std::string name;
    std::string text;
    std::optional<ClientMsg> expected;  // nothing: invalid
};

// Gives depth opening brackets and then depth closing ones, e.g. 3 gives "[[[]]]". As a member
// value inside the message object the total depth is one more, so max_nesting - 1 arrays reach
// exactly max_nesting and pass, while max_nesting arrays go one level over and fail.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Size members must be plain unsigned integers within 32 bits: 4294967295 passes, while 4294967296
// and any fraction, exponent or sign fail, though -0 reads as 0. Coordinates are doubles with
// correct rounding: 9007199254740993 lies between two doubles and reads as 9007199254740992,
// 1e-400 underflows to 0 and 1e400 fails. A button must lie in 0 to 255.
std::vector<Case> client_cases() {
    using namespace std::string_literals;
    // A duplicate of a member that the message's kind reads makes the message invalid, while
    // duplicates of other or nested members are ignored. The text must be one object with only
    // space, tab, carriage return or line feed around it, so a BOM, NUL, vertical tab, form feed,
    // comment or trailing comma fails. Escapes, also in key names, become UTF-8 and a surrogate
    // pair becomes one four-byte character. A lone surrogate, a raw control character or invalid
    // UTF-8 fails.
    return {
        // Greetings
        {"hello", R"({"type":"hello","vw":2048,"vh":1536})", Hello{"hello", 2048, 1536}},
        {"hello any order with extra", R"({"vh":1536,"type":"hello","vw":2048,"extra":[1,2]})", Hello{"hello", 2048, 1536}},
        {"hello fraction", R"({"type":"hello","vw":2048.5,"vh":1536})", std::nullopt},
        {"hello integral fraction", R"({"type":"hello","vw":2048.0,"vh":1536})", std::nullopt},
        {"hello exponent", R"({"type":"hello","vw":2e3,"vh":1536})", std::nullopt},
        {"hello negative", R"({"type":"hello","vw":-1,"vh":1536})", std::nullopt},
        {"hello minus zero reads as zero", R"({"type":"hello","vw":-0,"vh":1})", Hello{"hello", 0, 1}},
        {"hello above u32", R"({"type":"hello","vw":4294967296,"vh":1})", std::nullopt},
        {"hello u32 limits", R"({"type":"hello","vw":4294967295,"vh":0})", Hello{"hello", 4294967295u, 0}},
        {"hello above u64", R"({"type":"hello","vw":18446744073709551616,"vh":1})", std::nullopt},
        {"hello huge integer", R"({"type":"hello","vw":1)" + std::string(400, '0') + R"(,"vh":1})", std::nullopt},
        {"hello string size", R"({"type":"hello","vw":"2048","vh":1536})", std::nullopt},
        {"hello missing vh", R"({"type":"hello","vw":2048})", std::nullopt},
        {"hello vw twice", R"({"type":"hello","vw":2048,"vh":1536,"vw":2048})", std::nullopt},
        {"type twice", R"({"type":"hello","type":"hello","vw":1,"vh":1})", std::nullopt},
        {"hello null size", R"({"type":"hello","vw":null,"vh":1})", std::nullopt},
        // Pointer messages
        {"move", R"({"type":"move","x":10,"y":20.75})", Move{10.0, 20.75}},
        {"move string x", R"({"type":"move","x":"10","y":20})", std::nullopt},
        {"move exponent and negative", R"({"type":"move","x":2e3,"y":-1.5E-1})", Move{2000.0, -0.15}},
        {"move correctly rounded", R"({"type":"move","x":0.1,"y":9007199254740993})", Move{0.1, 9007199254740992.0}},
        {"move huge integer is a float", R"({"type":"move","x":18446744073709551616,"y":0})", Move{18446744073709551616.0, 0}},
        {"move underflow reads as zero", R"({"type":"move","x":1e-400,"y":0})", Move{0, 0}},
        {"move overflow", R"({"type":"move","x":1e400,"y":0})", std::nullopt},
        {"move x twice", R"({"type":"move","x":1,"x":2,"y":3})", std::nullopt},
        {"move x as object", R"({"type":"move","x":{"v":1},"y":3})", std::nullopt},
        {"down", R"({"type":"down","x":1,"y":2,"button":1})", Down{1, 2, 1}},
        {"down missing button", R"({"type":"down","x":1,"y":2})", std::nullopt},
        {"down button 256", R"({"type":"down","x":1,"y":2,"button":256})", std::nullopt},
        {"down button 255", R"({"type":"down","x":1,"y":2,"button":255})", Down{1, 2, 255}},
        {"down button fraction", R"({"type":"down","x":1,"y":2,"button":0.0})", std::nullopt},
        {"down button true", R"({"type":"down","x":1,"y":2,"button":true})", std::nullopt},
        {"up", R"({"button":2,"y":60,"x":120,"type":"up"})", Up{120, 60, 2}},
        {"scroll", R"({"type":"scroll","dx":-2.5,"dy":7.49})", Scroll{-2.5, 7.49}},
        {"scroll missing dy", R"({"type":"scroll","dx":1})", std::nullopt},
        // Keys and text
        {"key", R"({"type":"key","key":"Enter","down":true})", Key{"Enter", true}},
        {"key down as number", R"({"type":"key","key":"Enter","down":1})", std::nullopt},
        {"key as number", R"({"type":"key","key":13,"down":false})", std::nullopt},
        {"key unicode escape", R"({"type":"key","key":"\u00e9","down":true})", Key{"\xc3\xa9", true}},
        {"key surrogate pair escape", R"({"type":"key","key":"\ud83d\ude00","down":true})", Key{"\xf0\x9f\x98\x80", true}},
        {"key lone surrogate escape", R"({"type":"key","key":"\ud800","down":true})", std::nullopt},
        {"text", R"({"type":"text","s":"hi"})", Text{"hi"}},
        // The page asks for a whole picture again
        {"refresh", R"({"type":"refresh"})", Refresh{}},
        {"refresh with members it needs not", R"({"type":"refresh","x":1})", Refresh{}},
        {"Refresh is not refresh", R"({"type":"Refresh"})", std::nullopt},
        {"text empty", R"({"type":"text","s":""})", Text{""}},
        {"text escapes", R"({"type":"text","s":"a\"\\\/\b\f\n\r\t\u0000z"})", Text{"a\"\\/\b\f\n\r\t\0z"s}},
        {"text raw utf8", "{\"type\":\"text\",\"s\":\"\xe2\x82\xac\"}", Text{"\xe2\x82\xac"}},
        {"text invalid utf8", "{\"type\":\"text\",\"s\":\"\xff\"}", std::nullopt},
        {"text raw control character", "{\"type\":\"text\",\"s\":\"a\nb\"}", std::nullopt},
        {"text trailing garbage", R"({"type":"text","s":"hi"} x)", std::nullopt},
        {"text trailing line feed", "{\"type\":\"text\",\"s\":\"hi\"}\n", Text{"hi"}},
        {"text surrounded by white space", " \t\r\n{\"type\":\"text\",\"s\":\"hi\"} \t\r\n", Text{"hi"}},
        {"text second value", R"({"type":"text","s":"hi"}{})", std::nullopt},
        {"text trailing NUL", "{\"type\":\"text\",\"s\":\"hi\"}\0"s, std::nullopt},
        {"text vertical tab is not JSON space", "{\"type\":\"text\",\"s\":\"hi\"}\v", std::nullopt},
        {"text form feed before", "\f{\"type\":\"text\",\"s\":\"hi\"}", std::nullopt},
        {"text BOM", "\xef\xbb\xbf{\"type\":\"text\",\"s\":\"hi\"}", std::nullopt},
        {"text comment", R"({"type":"text",/*c*/"s":"hi"})", std::nullopt},
        {"text trailing comma", R"({"type":"text","s":"hi",})", std::nullopt},
        {"text unterminated", R"({"type":"text","s":"hi")", std::nullopt},
        {"text single quotes", R"({'type':'text','s':'hi'})", std::nullopt},
        // Kinds and shapes
        {"unknown type", R"({"type":"zoom","x":1})", std::nullopt},
        {"missing type", R"({"x":1,"y":2})", std::nullopt},
        {"type in another case", R"({"type":"Move","x":1,"y":2})", std::nullopt},
        {"type not a string", R"({"type":1,"x":1,"y":2})", std::nullopt},
        {"escaped key name", R"({"\u0074ype":"move","x":1,"y":2})", Move{1, 2}},
        {"nested type does not count", R"({"inner":{"type":"move"},"x":1,"y":2})", std::nullopt},
        {"nested duplicates do not count", R"({"type":"move","x":1,"y":2,"o":{"x":"a","x":[]}})", Move{1, 2}},
        {"keys extending a used name are other members", R"({"type":"move","x":1,"y":2,"xx":"a","buttons":[],"types":1})",
         Move{1, 2}},
        {"long keys are other members", R"({"type":"text","s":"a",")" + std::string(100000, 's') + R"(":1})", Text{"a"}},
        {"unlisted member twice is ignored", R"({"type":"move","x":1,"y":2,"z":1,"z":2})", Move{1, 2}},
        {"member of another kind twice is ignored", R"({"type":"move","x":1,"y":2,"s":"a","s":3})", Move{1, 2}},
        {"nesting up to the limit in an extra member",
         R"({"type":"move","x":1,"y":2,"deep":)" + nested_arrays(protocol_detail::max_nesting - 1) + "}", Move{1, 2}},
        {"nesting beyond the limit in an extra member",
         R"({"type":"move","x":1,"y":2,"deep":)" + nested_arrays(protocol_detail::max_nesting) + "}", std::nullopt},
        {"deep nesting in an extra member", R"({"type":"move","x":1,"y":2,"deep":)" + nested_arrays(10000) + "}", std::nullopt},
        {"a stream message of brackets", R"({"a":)" + std::string(100000, '['), std::nullopt},
        {"a stream message of braces", std::string(100000, '{'), std::nullopt},
        {"deep nesting unterminated", R"({"type":"move","x":1,"y":2,"deep":)" + std::string(10000, '['), std::nullopt},
        {"array", R"([{"type":"move","x":1,"y":2}])", std::nullopt},
        {"string", R"("move")", std::nullopt},
        {"number", "1", std::nullopt},
        {"null", "null", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", " \n", std::nullopt},
    };
}

TEST(ClientMsg, ReadsEachCaseAsExpected) {
    for (const auto& c : client_cases()) {
        auto got = read_client_msg(c.text);
        // Presence is compared first, so a case read as valid when it should fail, or the reverse,
        // is reported under its name.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            // Contents are compared only when both sides hold a message, and the variant's index
            // in the failure text shows which kind was read.
            EXPECT_TRUE(*got == *c.expected) << c.name << ": variant " << got->index();
        }
    }
}

// A desktop whose language writes decimal commas must not change how the
// tablet's points read: "12.5" is twelve and a half in every locale.
TEST(ClientMsg, ReadsFractionsTheSameWhateverTheProcessLocale) {
    // A numpunct facet with a comma as decimal point, a dot as thousands separator and groups of
    // three digits.
    struct CommaDecimals : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the locale it replaces. The facet is created with a zero
    // reference count, so the new locale owns it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    // A reader that parsed through the global C++ locale would not take the dot in 1234.5 as a
    // decimal point here.
    const auto got = read_client_msg(R"({"type":"move","x":1234.5,"y":0.25})");
    // -2.5e1 also goes through the exponent path and must read as -25.
    const auto scroll = read_client_msg(R"({"type":"scroll","dx":-2.5e1,"dy":7.49})");
    // The previous locale is restored before the assertions, because a failing ASSERT returns from
    // the test and would otherwise leave the comma locale in place for the tests after it.
    std::locale::global(previous);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == ClientMsg(Move{1234.5, 0.25}));
    ASSERT_TRUE(scroll.has_value());
    EXPECT_TRUE(*scroll == ClientMsg(Scroll{-25, 7.49}));
}

// The greeting reader takes any string "type"; the caller checks for "hello".
TEST(Hello, ReadsAnyTypeStringButTheSameMembersAsTheMessage) {
    struct HelloCase {
        std::string name;
        std::string text;
        std::optional<Hello> expected;
    };
    // Unlike read_client_msg, read_hello accepts "Hello", "" and even "move" as type. The size
    // members keep the same rules, and trailing text still fails.
    const std::vector<HelloCase> cases = {
        {"hello", R"({"type":"hello","vw":2048,"vh":1536})", Hello{"hello", 2048, 1536}},
        {"other type", R"({"type":"Hello","vw":1,"vh":2})", Hello{"Hello", 1, 2}},
        {"empty type", R"({"type":"","vw":1,"vh":2})", Hello{"", 1, 2}},
        {"move with sizes", R"({"type":"move","x":1,"y":2,"vw":3,"vh":4})", Hello{"move", 3, 4}},
        {"type not a string", R"({"type":null,"vw":1,"vh":2})", std::nullopt},
        {"missing type", R"({"vw":1,"vh":2})", std::nullopt},
        {"fraction", R"({"type":"hello","vw":2048.5,"vh":1536})", std::nullopt},
        {"negative", R"({"type":"hello","vw":1,"vh":-1})", std::nullopt},
        {"too large", R"({"type":"hello","vw":4294967296,"vh":1})", std::nullopt},
        {"vh twice", R"({"type":"hello","vw":1,"vh":2,"vh":2})", std::nullopt},
        {"trailing garbage", R"({"type":"hello","vw":1,"vh":2},)", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = read_hello(c.text);
        // The optionals are compared whole: both are empty, or both are set with equal Hello
        // values.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The tablet's id names a screen kept for it across reconnects: only a short
// plain id is taken, anything else is as if the page had sent none.
TEST(Hello, TakesTheTabletsIdOnlyWhenItIsShortAndPlain) {
    // An id of 8 to 64 ASCII letters, digits, '-' and '_' is kept. The rejected cases (7 or 65
    // characters, a space, a slash, a non-ASCII letter, an escaped NUL, a number, a list) leave
    // the id empty while the greeting itself still reads.
    const struct {
        const char* name;
        std::string tablet_json;
        std::string expected;
    } cases[] = {
        {"a page's random id", R"("3f9c2a7b-41d0_e8")", "3f9c2a7b-41d0_e8"},
        {"eight characters", R"("abcdEFGH")", "abcdEFGH"},
        {"sixty-four characters", "\"" + std::string(64, 'a') + "\"", std::string(64, 'a')},
        {"seven characters", R"("abcdefg")", ""},
        {"sixty-five characters", "\"" + std::string(65, 'a') + "\"", ""},
        {"a space", R"("abcd efgh")", ""},
        {"a slash", R"("abcd/efgh")", ""},
        {"a letter outside ASCII", R"("abcdéfgh")", ""},
        {"an escaped control character", R"("abcd\u0000efgh")", ""},
        {"a number", "12345678", ""},
        {"a list", R"(["abcdefgh"])", ""},
    };
    for (const auto& c : cases) {
        auto hello = read_hello(R"({"type":"hello","vw":800,"vh":600,"tablet":)" + c.tablet_json + "}");
        ASSERT_TRUE(hello) << c.name;
        EXPECT_EQ(hello->tablet, c.expected) << c.name;
        // vw is checked too, so a rejected id must not disturb the members read around it.
        EXPECT_EQ(hello->vw, 800u) << c.name;
    }
}

// The secret a tablet was given with its screen: plain and 16 to 64 long,
// anything else is as none (and then joins no tablet's screen).
TEST(Hello, TakesTheSecretOnlyWhenItIsPlainAndLongEnough) {
    // The secret follows the same pattern with lengths 16 to 64. Fifteen or sixty-five characters,
    // an escaped quote or a number leave it empty.
    const struct {
        const char* name;
        std::string secret_json;
        std::string expected;
    } cases[] = {
        {"the server's secret", R"("Ab3-_xYz09Ab3-_xYz09Ab3-_xYz09AB")", "Ab3-_xYz09Ab3-_xYz09Ab3-_xYz09AB"},
        {"sixteen characters", "\"" + std::string(16, 'k') + "\"", std::string(16, 'k')},
        {"fifteen characters", "\"" + std::string(15, 'k') + "\"", ""},
        {"sixty-five characters", "\"" + std::string(65, 'k') + "\"", ""},
        {"a quote inside", R"("abcdefgh\"ijklmnopq")", ""},
        {"a number", "1234567890123456", ""},
    };
    for (const auto& c : cases) {
        auto hello = read_hello(R"({"type":"hello","vw":800,"vh":600,"tablet":"tablet-a","secret":)" +
                                c.secret_json + "}");
        ASSERT_TRUE(hello) << c.name;
        EXPECT_EQ(hello->secret, c.expected) << c.name;
        // The valid tablet id beside it stays "tablet-a" whatever happens to the secret.
        EXPECT_EQ(hello->tablet, "tablet-a") << c.name;
    }
}

TEST(CursorMessage, WritesTheFieldsInOrderWithoutSpaces) {
    struct CursorCase {
        Frame frame;
        std::string expected;
    };
    // Frame is built as picture, x, y, w, h, visible, while the message writes visible between y
    // and w. The third case spans the full ranges, with INT32_MIN, INT32_MAX and UINT32_MAX
    // written out in full decimal.
    const std::vector<CursorCase> cases = {
        {Frame{nullptr, -15, -240, 1280, 800, false}, R"({"x":-15,"y":-240,"visible":false,"w":1280,"h":800})"},
        {Frame{nullptr, 0, 0, 2560, 1600, true}, R"({"x":0,"y":0,"visible":true,"w":2560,"h":1600})"},
        {Frame{nullptr, INT32_MIN, INT32_MAX, UINT32_MAX, 0, false},
         R"({"x":-2147483648,"y":2147483647,"visible":false,"w":4294967295,"h":0})"},
    };
    for (const auto& c : cases) EXPECT_EQ(cursor_message(c.frame), c.expected);
}

// Capabilities are an optional list of names in the greeting: whatever it
// holds, it never makes the greeting unreadable, and it is bounded.
TEST(Hello, ReadsCapabilitiesBoundedAndNeverFailsOnThem) {
    struct CapsCase {
        std::string name;
        std::string text;
        std::vector<std::string> caps;
    };
    // Builds "c0","c1",...,"c39": a comma goes before every entry after the first, giving forty
    // names.
    const std::string many = [] {
        std::string list;
        for (int i = 0; i < 40; ++i) list += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
        return list;
    }();
    std::vector<std::string> first_sixteen;
    // Only the first 16 of the forty are expected back, so names past the sixteenth are dropped.
    for (int i = 0; i < 16; ++i) first_sixteen.push_back("c" + std::to_string(i));
    // Names longer than 32 characters and entries that are not strings are skipped. A caps member
    // that is not an array, is null or appears twice gives no names. None of these makes the
    // greeting fail.
    const std::vector<CapsCase> cases = {
        {"none", R"({"type":"hello","vw":1,"vh":2})", {}},
        {"two", R"({"type":"hello","vw":1,"vh":2,"caps":["regions","cursor"]})", {"regions", "cursor"}},
        {"before the sizes", R"({"caps":["cursor"],"type":"hello","vw":1,"vh":2})", {"cursor"}},
        {"not an array", R"({"type":"hello","vw":1,"vh":2,"caps":"regions"})", {}},
        {"null", R"({"type":"hello","vw":1,"vh":2,"caps":null})", {}},
        {"given twice", R"({"type":"hello","vw":1,"vh":2,"caps":["regions"],"caps":["cursor"]})", {}},
        {"other entries skipped", R"({"type":"hello","vw":1,"vh":2,"caps":[1,{"a":"b"},["x"],"cursor",null]})",
         {"cursor"}},
        {"too long a name", R"({"type":"hello","vw":1,"vh":2,"caps":[")" + std::string(33, 'r') + R"(","regions"]})",
         {"regions"}},
        {"longest name", R"({"type":"hello","vw":1,"vh":2,"caps":[")" + std::string(32, 'r') + R"("]})",
         {std::string(32, 'r')}},
        {"too many", R"({"type":"hello","vw":1,"vh":2,"caps":[)" + many + "]}", first_sixteen},
    };
    for (const auto& c : cases) {
        auto got = read_hello(c.text);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->caps, c.caps) << c.name;
        // read_client_msg must give the same list inside its Hello alternative.
        auto msg = read_client_msg(c.text);
        ASSERT_TRUE(msg) << c.name;
        EXPECT_EQ(std::get<Hello>(*msg).caps, c.caps) << c.name;
    }
    // Nesting inside the list is bounded like anywhere else.
    EXPECT_FALSE(read_hello(R"({"type":"hello","vw":1,"vh":2,"caps":)" + nested_arrays(20) + "}"));
    // A list in another member is no capability list.
    auto other = read_hello(R"({"type":"hello","vw":1,"vh":2,"x":["regions"]})");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->caps.empty());
}

TEST(UpdateMessage, ListsTheAreasAndTheShapeAfterTheCursorMembers) {
    // No picture bytes are written, so the frame's picture stays nullptr.
    const Frame frame{nullptr, 3, -4, 1280, 800, true};
    // Each PictureOut is a rectangle [x, y, w, h] and the codec it was encoded with. The codec is
    // written only when the fourth argument asks for it.
    const std::vector<PictureOut> rects{{{0, 0, 64, 64}, Codec::png}, {{128, 704, 1152, 96}, Codec::jpeg}};
    platform::PointerShape shape;
    shape.width = 24;
    shape.height = 32;
    shape.hot_x = 11;
    shape.hot_y = 2;
    // Member order is the cursor members, then "copy" when there are copies, then "rects", then
    // "shape" when a shape is given. An empty list still writes "rects":[].
    EXPECT_EQ(update_message(frame, {}, nullptr), R"({"x":3,"y":-4,"visible":true,"w":1280,"h":800,"rects":[]})");
    EXPECT_EQ(update_message(frame, rects, nullptr),
              R"({"x":3,"y":-4,"visible":true,"w":1280,"h":800,"rects":[[0,0,64,64],[128,704,1152,96]]})");
    // The shape is written as hot_x, hot_y, width, height, here 11, 2, 24, 32.
    EXPECT_EQ(update_message(frame, {}, &shape),
              R"({"x":3,"y":-4,"visible":true,"w":1280,"h":800,"rects":[],"shape":[11,2,24,32]})");
    // A viewer that takes more than one format is told each picture's.
    EXPECT_EQ(update_message(frame, rects, nullptr, true),
              R"({"x":3,"y":-4,"visible":true,"w":1280,"h":800,"rects":[[0,0,64,64,"png"],[128,704,1152,96,"jpeg"]]})");
    // Copies come before the pictures that go over them.
    const std::vector<AreaCopy> copies{{{0, 16, 640, 784}, 0, 0}, {{700, 0, 100, 50}, 700, 8}};
    // Each copy is written as its rectangle followed by its two other numbers, six values in all,
    // e.g. [700,0,100,50,700,8].
    EXPECT_EQ(update_message(frame, {}, nullptr, false, copies),
              R"({"x":3,"y":-4,"visible":true,"w":1280,"h":800,"copy":[[0,16,640,784,0,0],[700,0,100,50,700,8]],"rects":[]})");
}

}  // namespace
