// The session's secrets: the access token and the six-digit PIN, drawn from
// the OS generator without modulo bias.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantrel {

inline constexpr std::string_view token_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";

// 24 characters of token_alphabet.
std::string generate_token();
// Six decimal digits, leading zeros kept.
std::string generate_pin();

// The mappings, with their draws injected: a draw function is called again after each rejection.
std::string token_from_draws(const std::function<std::uint64_t()>& draw64);
std::string pin_from_draws(const std::function<std::uint32_t()>& draw32);

}  // namespace vantrel
