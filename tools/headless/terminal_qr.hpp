// The connection address's QR code drawn with half-block characters, two
// module rows per text line, with a quiet zone.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::headless {

// Empty when the text does not fit a QR symbol. With colour, the light and
// dark modules are forced to white and black whatever the terminal's theme.
std::string terminal_qr(std::string_view text, bool colour);

}  // namespace vantrel::headless
