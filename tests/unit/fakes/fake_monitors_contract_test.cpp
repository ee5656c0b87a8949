// The fake desktop (fake monitors over a fake screen) against the monitor
// contracts, so that tests built on it see what a real desktop would do.
#include "contract/monitor_contract.hpp"
#include "fakes/fake_screen.hpp"
#include "fakes/fake_virtual_monitors.hpp"

namespace vantrel {
namespace {

// What a damage-tracking desktop shows on a monitor: its picture, and a
// square drawn on it whenever the test asks.
class FakeWindow : public contract::Window {
public:
    FakeWindow(fakes::FakeVirtualMonitors& monitors, fakes::FakeScreen& screen, std::uint32_t id,
               platform::PixelSize size)
        : monitors_(monitors), screen_(screen), id_(id), size_(size) {}
    std::vector<platform::Point> presses() override {
        std::vector<platform::Point> out;
        for (const auto& e : monitors_.posted_on(id_))
            if (const auto* mouse = std::get_if<fakes::MouseEvent>(&e);
                mouse && mouse->action == platform::MouseAction::left_down)
                out.push_back(mouse->at);
        return out;
    }
    std::size_t key_presses() override {
        std::size_t keys = 0;
        for (const auto& e : monitors_.posted_on(id_)) {
            if (const auto* key = std::get_if<fakes::KeyEvent>(&e); key && key->down) ++keys;
            if (const auto* text = std::get_if<fakes::TextEvent>(&e)) keys += text->text.size();
        }
        return keys;
    }
    platform::PixelRect draw() override {
        const platform::PixelRect square{size_.width / 2, size_.height / 2, 20, 20};
        auto image = fakes::FakeImage::solid(size_.width, size_.height, 0, 0, 0);
        for (auto y = square.y; y < square.y + square.height; ++y)
            for (auto x = square.x; x < square.x + square.width; ++x) image.bytes[y * image.bytes_per_row + x * 4] = 0xff;
        screen_.set_image(id_, image);
        screen_.add_damage(square);
        return square;
    }

private:
    fakes::FakeVirtualMonitors& monitors_;
    fakes::FakeScreen& screen_;
    std::uint32_t id_;
    platform::PixelSize size_;
};

class FakeDesktop {
public:
    // A desktop that tracks damage and shows its background on every new monitor.
    FakeDesktop() {
        screen_->report_damage();
        monitors_->fill_new_monitors();
    }
    platform::VirtualMonitors& monitors() { return *monitors_; }
    std::optional<platform::Rect> place(const platform::VirtualMonitor& monitor) {
        return screen_->display_bounds(monitor.display_id());
    }
    std::unique_ptr<contract::Window> cover(platform::VirtualMonitor& monitor) {
        return std::make_unique<FakeWindow>(*monitors_, *screen_, monitor.display_id(), monitor.size());
    }

private:
    std::shared_ptr<fakes::FakeScreen> screen_ = std::make_shared<fakes::FakeScreen>();
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors_ = std::make_shared<fakes::FakeVirtualMonitors>(screen_);
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Fakes, MonitorContract, FakeDesktop);
}  // namespace contract

}  // namespace vantrel
