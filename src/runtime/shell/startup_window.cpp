#include "runtime/shell/startup_window.h"

#include <vector>

namespace Startup {

uint64_t WaitForNextFrame(Platform::ClockService& clock, uint64_t previousUs) {
    for (;;) {
        const uint64_t now = clock.NowUs();
        const uint64_t elapsed = now - previousUs;
        if (elapsed > kFramePeriodUs) return now;
        const uint64_t remaining = kFramePeriodUs - elapsed;
        if (remaining > 2000) clock.SleepMs(uint32_t((remaining - 2000) / 1000 + 1));
    }
}

int RunClearWindow(const Platform::Services& services, const ClearWindowOptions& options) {
    Platform::WindowService& window = *services.window;
    Platform::WindowDesc desc;
    desc.clientWidth = options.width;
    desc.clientHeight = options.height;
    desc.title = options.title;
    if (!window.Open(desc)) {
        services.messageBox->Show(options.title, "The window could not be opened.", Platform::MessageBoxKind::Error);
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(options.width) * size_t(options.height), options.clearColor);
    Platform::PixelBuffer buffer;
    buffer.pixels = pixels.data();
    buffer.width = options.width;
    buffer.height = options.height;
    buffer.pitch = options.width * 4;

    std::vector<Platform::WindowEvent> events;
    uint64_t frameStart = services.clock->NowUs();
    for (uint64_t frame = 0; options.maxFrames == 0 || frame < options.maxFrames; ++frame) {
        events.clear();
        window.PollEvents(events);
        for (const auto& event : events) {
            if (event.type == Platform::WindowEvent::Type::Close) {
                window.Close();
                return 0;
            }
        }
        std::fill(pixels.begin(), pixels.end(), options.clearColor);
        window.Present(buffer);
        frameStart = WaitForNextFrame(*services.clock, frameStart);
    }
    window.Close();
    return 0;
}

}  // namespace Startup
