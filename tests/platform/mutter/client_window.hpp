// The Wayland test window (wayland_test_client) as the contract suite's
// window over a monitor: full screen on the monitor of that size, drawing a
// white square where a button goes down. Shared by the GNOME and sway tests.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "contract/monitor_contract.hpp"
#include "mutter_test_support.hpp"

namespace vantrel::mutter_test {

class ClientWindow : public contract::Window {
public:
    // Null when the window never covered the monitor; the reason goes to the test's log.
    static std::unique_ptr<ClientWindow> cover(platform::VirtualMonitor& monitor) {
        auto window = std::unique_ptr<ClientWindow>(new ClientWindow(monitor));
        const auto size = monitor.size();
        const std::string ready = "ready " + std::to_string(size.width) + " " + std::to_string(size.height);
        if (!contract::eventually([&] { return window->client_.has(ready); })) {
            ADD_FAILURE() << "the test window did not fill the " << size.width << "x" << size.height << " monitor";
            return nullptr;
        }
        // Shown once its colour is in the far corners of the monitor's picture
        // (the pointer may be drawn into the first).
        auto capturer = monitor.open_capturer();
        const bool shown = capturer && contract::eventually([&] {
            const auto image = capturer->capture();
            return image && shows_colour(*image, size.width - 1, 0) && shows_colour(*image, 0, size.height - 1) &&
                   shows_colour(*image, size.width - 1, size.height - 1);
        });
        if (!shown) {
            ADD_FAILURE() << "the test window never covered the " << size.width << "x" << size.height << " monitor";
            return nullptr;
        }
        return window;
    }

    std::vector<platform::Point> presses() override {
        std::vector<platform::Point> out;
        for (const auto& line : client_.lines_of({"press 1 "})) {
            int x = 0, y = 0;
            if (std::sscanf(line.c_str(), "press 1 %d %d", &x, &y) == 2) out.push_back({double(x), double(y)});
        }
        return out;
    }
    std::size_t key_presses() override { return client_.lines_of({"key-press "}).size(); }
    std::string log() override {
        std::string all;
        for (const auto& line : client_.lines()) all += line + "; ";
        return all;
    }
    // A click: the window draws its white square there.
    platform::PixelRect draw() override {
        const platform::Point at{200, 150};
        input_->post_mouse(platform::MouseAction::left_down, at);
        input_->post_mouse(platform::MouseAction::left_up, at);
        return {200, 150, 20, 20};
    }

private:
    explicit ClientWindow(platform::VirtualMonitor& monitor)
        : input_(monitor.input()),
          client_("20c040", "wayland",
                  std::to_string(monitor.size().width) + "x" + std::to_string(monitor.size().height)) {}
    static bool shows_colour(const platform::ImageView& image, std::uint32_t x, std::uint32_t y) {
        const auto* px = image.bytes.data() + y * image.bytes_per_row + x * 4;
        return px[0] == 0x40 && px[1] == 0xc0 && px[2] == 0x20;  // blue, green, red of 20c040
    }

    std::shared_ptr<platform::Events> input_;
    TestClient client_;
};

}  // namespace vantrel::mutter_test
