// A passive mDNS listener for tests inside the namespace: joins the multicast
// group on loopback and decodes the answer records of the responses it hears,
// so tests can check what actually went on the wire (lifetimes, goodbyes).
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing_avahi {

// One answer record decoded from a heard response.
struct WireRecord {
    // Built by read_name, which lowers every label and ends it with a dot.
    std::string name;  // lower case, with the root dot
    std::uint16_t type = 0;
    // Zero marks a goodbye; heard_ttl tells those apart from live records.
    std::uint32_t ttl = 0;
    std::string target;  // PTR and SRV: the name pointed at
};

// Standard DNS resource record type codes.
inline constexpr std::uint16_t dns_a = 1, dns_ptr = 12, dns_txt = 16, dns_aaaa = 28, dns_srv = 33;

class MdnsListener {
public:
    MdnsListener() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // Both reuse options are set before bind so the listener can share port 5353 with the
        // responder already bound to it.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(5353);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        // Any later failure also clears ok_, so one check covers the socket, the bind and the
        // group join.
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        ip_mreqn group{};
        inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
        // Joins the mDNS group on the loopback interface only.
        group.imr_ifindex = static_cast<int>(if_nametoindex("lo"));
        ok_ = ok_ && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
        timeval tick{0, 100'000};
        // A 100 ms receive timeout makes recv return even in silence, so listen_until can check
        // its deadline.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    }
    ~MdnsListener() {
        if (fd_ >= 0) close(fd_);
    }
    MdnsListener(const MdnsListener&) = delete;
    MdnsListener& operator=(const MdnsListener&) = delete;

    bool ok() const { return ok_; }

    // Collects answer records of responses until `done` holds for everything
    // heard so far, or the time runs out; returns what was heard.
    std::vector<WireRecord> listen_until(const std::function<bool(const std::vector<WireRecord>&)>& done,
                                         std::chrono::seconds patience) {
        std::vector<WireRecord> heard;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::vector<std::uint8_t> packet(9000);
        // `done` is checked before each receive, also on the empty list, so a condition already
        // true returns at once.
        while (std::chrono::steady_clock::now() < deadline && !done(heard)) {
            const ssize_t n = recv(fd_, packet.data(), packet.size(), 0);
            // A timeout or error (n <= 0) is ignored and the loop goes on until the deadline.
            if (n > 0) decode(std::vector<std::uint8_t>(packet.begin(), packet.begin() + n), heard);
        }
        return heard;
    }

private:
    // Reads a possibly compressed name; `pos` moves past the name only as far as the first
    // pointer, and the 64-hop bound stops pointer loops.
    static std::optional<std::string> read_name(const std::vector<std::uint8_t>& p, std::size_t& pos) {
        std::string name;
        std::size_t at = pos;
        bool jumped = false;
        for (int hops = 0; hops < 64; ++hops) {
            if (at >= p.size()) return std::nullopt;
            const std::uint8_t len = p[at];
            if (len == 0) {
                if (!jumped) pos = at + 1;
                // A name of only the root label reads as ".".
                return name.empty() ? "." : name;
            }
            // The top two bits set mark a pointer whose 14-bit offset spans this byte and the
            // next: C0 0C points to offset 12, the first name after the header.
            if ((len & 0xC0) == 0xC0) {
                if (at + 1 >= p.size()) return std::nullopt;
                if (!jumped) pos = at + 2;
                jumped = true;
                at = static_cast<std::size_t>((len & 0x3F) << 8 | p[at + 1]);
                continue;
            }
            // A label running past the packet end rejects the whole name.
            if (at + 1 + len > p.size()) return std::nullopt;
            for (std::size_t i = 0; i < len; ++i)
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(p[at + 1 + i])));
            name += '.';
            at += 1 + len;
        }
        return std::nullopt;
    }
    // Big-endian integer of `bytes` bytes with no bounds check, so callers check first; 00 78
    // gives 120.
    static std::uint32_t be(const std::vector<std::uint8_t>& p, std::size_t pos, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[pos + i];
        return v;
    }
    static void decode(const std::vector<std::uint8_t>& p, std::vector<WireRecord>& out) {
        // Bit 0x80 of byte 2 is the QR flag, set only in responses.
        if (p.size() < 12 || !(p[2] & 0x80)) return;  // responses only, not queries or probes
        // Only the question and answer counts are read; authority and additional records are never
        // decoded.
        const std::uint32_t questions = be(p, 4, 2), answers = be(p, 6, 2);
        std::size_t pos = 12;
        for (std::uint32_t q = 0; q < questions; ++q) {
            // Each question is a name followed by 4 bytes of type and class.
            if (!read_name(p, pos) || pos + 4 > p.size()) return;
            pos += 4;
        }
        for (std::uint32_t a = 0; a < answers; ++a) {
            auto name = read_name(p, pos);
            if (!name || pos + 10 > p.size()) return;
            // After the name come type (2), class (2), TTL (4) and data length (2), hence the TTL
            // at pos+4 and the length at pos+8; the class is skipped.
            WireRecord r{*name, static_cast<std::uint16_t>(be(p, pos, 2)), be(p, pos + 4, 4), {}};
            const std::size_t length = be(p, pos + 8, 2);
            pos += 10;
            if (pos + length > p.size()) return;
            std::size_t data = pos;
            // Reads from a copy of the position, so `pos` is advanced by the declared length and
            // not by where the name ended.
            if (r.type == dns_ptr) r.target = read_name(p, data).value_or("");
            if (r.type == dns_srv && length > 6) {
                // SRV data starts with priority, weight and port, 6 bytes in all, before the
                // target name.
                data = pos + 6;
                r.target = read_name(p, data).value_or("");
            }
            pos += length;
            out.push_back(std::move(r));
        }
    }

    int fd_ = -1;
    bool ok_ = false;
};

// The lifetime of the first record heard with this name and type, if any,
// among those with (ttl > 0) == live.
inline std::optional<std::uint32_t> heard_ttl(const std::vector<WireRecord>& heard, const std::string& name,
                                              std::uint16_t type, bool live) {
    // Returns the first match in the order heard.
    for (const auto& r : heard)
        if (r.name == name && r.type == type && (r.ttl > 0) == live) return r.ttl;
    return std::nullopt;
}

}  // namespace vantrel::testing_avahi
