// The viewer and PIN pages as one server serves them: the built-in documents
// with the computer's name filled in, once when the server starts, so every
// request answers the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_wording.hpp"

namespace vantrel::server {

struct ServedPages {
    std::string viewer;  // "/"
    std::string pair;    // "/pair"
};

// The page with "{{computer_en}}" and "{{computer_es}}" replaced by the
// wording's words; any other text is kept byte for byte.
std::string fill_wording(std::string_view page, const platform::HostWording& wording);

// Both pages filled; a page the build lacks stays empty (its route answers 404).
ServedPages make_served_pages(const platform::HostWording& wording);

}  // namespace vantrel::server
