// What one viewer is sent per frame; it belongs to the protocol module.
#pragma once

#include "protocol/viewer_feed.hpp"

namespace vantrel::server {
using protocol::ViewerFeed;
}  // namespace vantrel::server
