// The url-encoded decoders of the token query and the PIN form, and the PIN
// and token comparisons their results meet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/forms.hpp"
#include "server/pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrel::server;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto q = read_token_query(text)) (void)token_matches(q->t, "Tok3nAbcDEF456ghiJKL789m");
    if (auto form = read_pair_form(text)) {
        const auto trimmed = trim_unicode_space(form->pin);
        // The trimmed PIN lies inside the decoded one.
        if (!trimmed.empty() && (trimmed.data() < form->pin.data() ||
                                 trimmed.data() + trimmed.size() > form->pin.data() + form->pin.size()))
            std::abort();
    }
    return 0;
}
