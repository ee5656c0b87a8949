/*
 * Builds the served pages from the built-in assets. fill_wording scans the page once: at each
 * position it tries both placeholders, copies the matching word and skips past the placeholder,
 * and otherwise copies one byte. Inserted words are never rescanned. make_served_pages runs this
 * once for each page.
 */
#include "server/pages.hpp"

#include <array>
#include <utility>

#include "web/web_assets.hpp"

namespace vantrel::server {

std::string fill_wording(std::string_view page, const platform::HostWording& wording) {
    const std::array<std::pair<std::string_view, std::string_view>, 2> words{{
        {"{{computer_en}}", wording.computer_en},
        {"{{computer_es}}", wording.computer_es},
    }};
    std::string out;
    out.reserve(page.size());
    while (!page.empty()) {
        bool replaced = false;
        for (const auto& [placeholder, word] : words) {
            // The words are appended as given, so a placeholder inside a word stays literal text.
            if (page.starts_with(placeholder)) {
                out += word;
                page.remove_prefix(placeholder.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += page.front();
            page.remove_prefix(1);
        }
    }
    return out;
}

ServedPages make_served_pages(const platform::HostWording& wording) {
    auto filled = [&](std::string_view name) {
        auto bytes = web::asset(name);
        // A missing asset becomes an empty string rather than an error.
        return bytes ? fill_wording(*bytes, wording) : std::string();
    };
    return ServedPages{filled("viewer.html"), filled("pair.html")};
}

}  // namespace vantrel::server
