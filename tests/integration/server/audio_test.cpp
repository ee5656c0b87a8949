// The audio socket: its header, then every chunk as one binary message.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fixture.hpp"
#include "server/audio_header.hpp"

namespace vantrel::testing {
namespace {

class Audio : public ServerTest {
protected:
    std::unique_ptr<WsClient> listener(int receive_buffer_bytes = 0) {
        auto c = std::make_unique<WsClient>(port, with_token("/audio"), receive_buffer_bytes);
        auto header = c->read();
        EXPECT_TRUE(header && header->text);
        return c;
    }
    void wait_for_listeners(std::size_t n) {
        ASSERT_TRUE(eventually([&] { return audio.first.receiver_count() == n + 1; }));  // +1: the fixture's own
    }
    static AudioChunk chunk(std::size_t size, std::uint8_t fill) { return std::make_shared<const Bytes>(size, fill); }
};

TEST_F(Audio, HeaderGivesChannelsThenTheRateWithAFraction) {
    const struct {
        std::uint32_t channels;
        double rate;
        std::string text;
    } cases[] = {
        {2, 48000.0, R"({"channels":2,"sampleRate":48000.0})"},
        {0, 0.0, R"({"channels":0,"sampleRate":0.0})"},
    };
    for (const auto& c : cases) {
        auto in = inputs();
        in.channels = c.channels;
        in.sample_rate = c.rate;
        in.port = port = free_port();
        start(std::move(in));
        WsClient socket(port, with_token("/audio"));
        auto header = socket.read();
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->text);
        EXPECT_EQ(header->data, c.text);
        task->cancel();
    }
}

TEST(AudioHeader, RateIsAJsonFloatOrNull) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {44100.0, "44100.0"},  {44100.5, "44100.5"}, {96000.0, "96000.0"},  {100000.0, "100000.0"},
        {8000.25, "8000.25"},  {0.5, "0.5"},         {-0.0, "-0.0"},        {1e21, "1e21"},
        {1.5e-7, "1.5e-7"},    {0.001, "0.001"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::audio_header(1, c.rate), std::string(R"({"channels":1,"sampleRate":)") + c.text + "}")
            << c.text;
}

TEST_F(Audio, EveryListenerGetsEveryChunkAsOneBinaryMessage) {
    start();
    auto a = listener();
    auto b = listener();
    wait_for_listeners(2);
    const std::vector<AudioChunk> chunks = {chunk(1920 * 8, 1), chunk(0, 0), nullptr, chunk(7, 3)};
    for (const auto& c : chunks) audio.first.send(c);
    for (auto* socket : {a.get(), b.get()}) {
        for (const auto& c : chunks) {
            auto m = socket->read();
            ASSERT_TRUE(m);
            EXPECT_FALSE(m->text);
            EXPECT_EQ(m->data, c ? std::string(c->begin(), c->end()) : std::string());
        }
    }
}

TEST_F(Audio, LaggingListenerResumesAtTheOldestHeldChunk) {
    start();
    auto slow = listener(4096);
    wait_for_listeners(1);
    const int count = 200;
    const std::size_t size = 128 * 1024;
    for (int i = 0; i < count; ++i) {
        audio.first.send(chunk(size, std::uint8_t(i)));
        // The fixture's own receiver keeps up so that only the socket lags.
        while (audio.second.try_recv()) {
        }
    }
    std::vector<int> seen;
    while (seen.empty() || seen.back() != count - 1) {
        auto m = slow->read();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->data.size(), size);
        seen.push_back(std::uint8_t(m->data[0]));
    }
    // Skips happened, the order held, and after falling behind the listener
    // went on with the oldest chunk still held: the last 32 all arrived. (The
    // first chunk seen may already be a later one: the socket may fall behind
    // before it has taken chunk 0 from the channel.)
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) && std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    EXPECT_LT(seen.size(), std::size_t(count)) << "the listener skipped nothing";
    ASSERT_GE(seen.size(), audio_channel_capacity);
    const std::vector<int> tail(seen.end() - audio_channel_capacity, seen.end());
    std::vector<int> expected;
    for (int i = count - int(audio_channel_capacity); i < count; ++i) expected.push_back(i);
    EXPECT_EQ(tail, expected);
}

}  // namespace
}  // namespace vantrel::testing
