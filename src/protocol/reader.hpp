// Reading the tablet's messages: strict JSON, each member's type and range
// checked; whatever does not read is nothing, never an error to answer.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/messages.hpp"

namespace vantrel {

// Reads a greeting; nothing when the text is not a valid Hello (any "type" string is read).
std::optional<Hello> read_hello(std::string_view text);

// Reads any upward message; nothing when invalid.
std::optional<ClientMsg> read_client_msg(std::string_view text);

}  // namespace vantrel
