// The connection address the user is shown: the URL with the token, its QR
// code, and the PIN and token mappings from whatever the generator draws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "main/address.hpp"
#include "main/secrets.hpp"

namespace {

// Draws taken from the input; once it runs out, zero, which every mapping accepts.
class Draws {
public:
    Draws(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    template <class T>
    T next() {
        T value = 0;
        const std::size_t n = std::min(sizeof(T), size_);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // address | token | resolution, split at the first two zero bytes.
    const auto a = text.find('\0');
    const auto b = a == std::string_view::npos ? a : text.find('\0', a + 1);
    const auto address = text.substr(0, a);
    const auto token = a == std::string_view::npos ? std::string_view{} : text.substr(a + 1, b - a - 1);
    const auto resolution = b == std::string_view::npos ? std::string_view{} : text.substr(b + 1);
    const auto url = vantrel::build_url(address, vantrel::default_port, token, vantrel::resolution(resolution));
    if (url.size() < 512) (void)vantrel::qr_svg(url);

    Draws draws(data, size);
    const auto pin = vantrel::pin_from_draws([&] { return draws.next<std::uint32_t>(); });
    if (pin.size() != 6 || pin.find_first_not_of("0123456789") != std::string::npos) std::abort();
    const auto t = vantrel::token_from_draws([&] { return draws.next<std::uint64_t>(); });
    if (t.size() != 24 || t.find_first_not_of(vantrel::token_alphabet) != std::string::npos) std::abort();
    return 0;
}
