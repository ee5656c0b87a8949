// From the computer's output to the tablet's socket: a tone played on the
// test run's sound server arrives on "/audio" after the format header.
#include <cstring>

#include "audio_out/audio_capture.hpp"
#include "fixture.hpp"
#include "platform/linux/pulse/pulse_system_audio.hpp"
#include "sound_server_tools.hpp"

namespace vantrel::testing {
namespace {

using namespace testing_pulse;

class AudioEndToEnd : public ServerTest {
protected:
    platform::PulseSystemAudio sound_server;  // $PULSE_SERVER: the test run's daemon

    // Interleaved samples from the socket's binary messages until there are
    // at least this many; false when a message is not whole frames or the socket ends.
    bool receive(WsClient& socket, std::uint32_t channels, std::size_t samples, std::vector<float>& out) {
        while (out.size() < samples) {
            auto m = socket.read();
            if (!m || m->text) return false;
            if (m->data.size() % (sizeof(float) * channels) != 0) return false;
            const std::size_t old = out.size();
            out.resize(old + m->data.size() / sizeof(float));
            std::memcpy(out.data() + old, m->data.data(), m->data.size());
        }
        return true;
    }
};

TEST_F(AudioEndToEnd, TabletHearsTheComputersToneAfterTheHeader) {
    for (const char* setting : {"both", "tablet"}) {
        SCOPED_TRACE(setting);
        TonePlayer tone;
        auto capture = audio_out::start(audio_out::audio_route(setting), sound_server, audio.first);
        ASSERT_TRUE(capture) << capture.error();
        ASSERT_TRUE(*capture);
        const double rate = (*capture)->sample_rate();
        const std::uint32_t channels = (*capture)->channels();
        EXPECT_EQ(rate, 48000.0);  // the test output's own format
        EXPECT_EQ(channels, 2u);

        auto in = inputs();
        in.port = port = free_port();
        in.sample_rate = rate;
        in.channels = channels;
        start(std::move(in));
        WsClient socket(port, with_token("/audio"));

        auto header = socket.read();
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->text);
        EXPECT_EQ(header->data, R"({"channels":2,"sampleRate":48000.0})");
        std::vector<float> settle, samples;
        ASSERT_TRUE(receive(socket, channels, 4800, settle));
        ASSERT_TRUE(receive(socket, channels, static_cast<std::size_t>(rate / 2) * channels, samples));
        expect_tone(measure(samples, channels, rate, 0), "left on the socket");
        expect_tone(measure(samples, channels, rate, 1), "right on the socket");

        task->cancel();
    }
}

}  // namespace
}  // namespace vantrel::testing
