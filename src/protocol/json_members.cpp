#include "protocol/json_members.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace vantrel::protocol_detail {
namespace {

namespace json = boost::json;

constexpr std::array<std::string_view, static_cast<std::size_t>(Name::count)> names = {
    "type", "vw", "vh", "x", "y", "button", "dx", "dy", "key", "down", "s", "caps", "tablet", "secret"};

std::optional<Name> name_of(std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key) return static_cast<Name>(i);
    return std::nullopt;
}

// Collects the used members of the top-level object. A duplicate key is only
// counted here; whether it matters depends on the kind, decided by the caller.
// Values of other members and everything nested are parsed but not kept.
class Handler {
public:
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);

    Members members{};

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }

    bool on_object_begin(json::error_code& ec) { return open(ec); }
    bool on_object_end(std::size_t, json::error_code&) { return close(); }
    bool on_array_begin(json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);  // the message must be an object
        if (keeping() && *current_ == Name::caps) {
            auto& m = members[static_cast<std::size_t>(Name::caps)];
            list_ = m.times++ == 0 ? &m.value.emplace<StringList>() : nullptr;
            current_.reset();
        }
        return open(ec);
    }
    bool on_array_end(std::size_t, json::error_code&) { return close(); }

    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (depth_ == 1) append_key(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (depth_ == 1) {
            append_key(s);
            current_ = name_of(key_);
            key_.clear();
        }
        return true;
    }

    bool on_string_part(json::string_view s, std::size_t, json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) text_.append(s.data(), s.size());
        if (listing()) append_listed(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) {
            text_.append(s.data(), s.size());
            keep(std::move(text_));
            text_.clear();
        }
        if (listing()) {
            append_listed(s);
            if (text_.size() <= max_list_string_size && list_->size() < max_list_strings) list_->push_back(text_);
            text_.clear();
        }
        return true;
    }

    bool on_number_part(json::string_view s, json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) text_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t v, json::string_view s, json::error_code& ec) { return number(double(v), s, ec); }
    bool on_uint64(std::uint64_t v, json::string_view s, json::error_code& ec) { return number(double(v), s, ec); }
    bool on_double(double v, json::string_view s, json::error_code& ec) { return number(v, s, ec); }

    bool on_bool(bool b, json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) keep(b);
        return true;
    }
    bool on_null(json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) keep(OtherValue{});
        return true;
    }
    // Comments are off in the parser options; these only satisfy the interface.
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    // Keeps at most one character more than the longest used name: enough to
    // tell names apart without copying long keys of members that are ignored.
    void append_key(json::string_view s) {
        constexpr std::size_t kept = 7;
        static_assert(std::ranges::all_of(names, [](std::string_view n) { return n.size() < kept; }));
        if (key_.size() < kept) key_.append(s.data(), std::min(s.size(), kept - key_.size()));
    }
    bool open(json::error_code&) {
        if (keeping()) keep(OtherValue{});  // an object or array where a used member stands
        ++depth_;
        return true;
    }
    bool close() {
        if (--depth_ == 1) list_ = nullptr;
        return true;
    }
    // True while a string belongs to the array of a list member.
    bool listing() const { return depth_ == 2 && list_ != nullptr; }
    // Keeps one byte past the limit, enough to know the string is too long.
    void append_listed(json::string_view s) {
        if (text_.size() <= max_list_string_size)
            text_.append(s.data(), std::min(s.size(), max_list_string_size + 1 - text_.size()));
    }
    bool number(double parser_value, json::string_view s, json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (keeping()) {
            text_.append(s.data(), s.size());
            keep(NumberText{std::move(text_), parser_value});
            text_.clear();
        }
        return true;
    }
    // True while the value being read belongs to a used member of the top-level object.
    bool keeping() const { return depth_ == 1 && current_.has_value(); }
    void keep(MemberValue value) {
        auto& m = members[static_cast<std::size_t>(*current_)];
        if (m.times++ == 0) m.value = std::move(value);
        current_.reset();
    }
    static bool refuse(json::error_code& ec) {
        ec = json::error::syntax;
        return false;
    }

    std::size_t depth_ = 0;
    std::optional<Name> current_;
    StringList* list_ = nullptr;  // the list member whose array is being read
    std::string key_;
    std::string text_;
};

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Members> read_members(std::string_view text) {
    json::parse_options options;
    // The parser descends by recursion: a message of brackets alone would
    // otherwise take the stack, and with it the whole program, down.
    options.max_depth = max_nesting;
    json::basic_parser<Handler> parser(options);
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || !parser.done()) return std::nullopt;
    for (std::size_t i = used; i < text.size(); ++i)
        if (!json_space(text[i])) return std::nullopt;
    return parser.handler().members;
}

const MemberValue* single(const Members& members, Name name) {
    const auto& m = members[static_cast<std::size_t>(name)];
    return m.times == 1 ? &m.value : nullptr;
}

std::optional<std::string> as_string(const Members& members, Name name) {
    const auto* v = single(members, name);
    if (const auto* s = v ? std::get_if<std::string>(v) : nullptr) return *s;
    return std::nullopt;
}

std::optional<bool> as_bool(const Members& members, Name name) {
    const auto* v = single(members, name);
    if (const auto* b = v ? std::get_if<bool>(v) : nullptr) return *b;
    return std::nullopt;
}

StringList as_strings(const Members& members, Name name) {
    const auto* v = single(members, name);
    if (const auto* list = v ? std::get_if<StringList>(v) : nullptr) return *list;
    return {};
}

std::optional<std::uint64_t> as_unsigned(const Members& members, Name name, std::uint64_t max) {
    const auto* v = single(members, name);
    const auto* n = v ? std::get_if<NumberText>(v) : nullptr;
    if (!n) return std::nullopt;
    std::string_view digits = n->text;
    if (digits == "-0") return 0;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (err != std::errc{} || end != digits.data() + digits.size() || value > max) return std::nullopt;
    return value;
}

std::optional<double> as_double(const Members& members, Name name) {
    const auto* v = single(members, name);
    const auto* n = v ? std::get_if<NumberText>(v) : nullptr;
    if (!n) return std::nullopt;
    // The text is already a valid JSON number, so the only way this read can
    // fail is a value out of a double's range. A stream in the classic locale
    // reads it correctly rounded whatever the process locale says the decimal
    // point is, and exists in every standard library the Mac build uses.
    std::istringstream in{std::string(n->text)};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (!in.fail() && in.peek() == std::char_traits<char>::eof()) return value;
    // An underflow reads as the parser's (zero or tiny) value, an overflow has no finite value.
    if (std::isfinite(n->parser_value)) return n->parser_value;
    return std::nullopt;
}

}  // namespace vantrel::protocol_detail
