// Reading one upward stream message, as the greeting and as any message kind.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vantrel::read_hello(text);
    (void)vantrel::read_client_msg(text);
    return 0;
}
