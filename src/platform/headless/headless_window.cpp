#include <cstring>

#include "platform/headless.h"

namespace Platform {

bool HeadlessWindow::Open(const WindowDesc& desc) {
    if (refuseOpen_ || desc.clientWidth <= 0 || desc.clientHeight <= 0) return false;
    open_ = true;
    ++opens_;
    width_ = desc.clientWidth;
    height_ = desc.clientHeight;
    title_ = desc.title;
    return true;
}

void HeadlessWindow::GetClientSize(int& width, int& height) const {
    width = width_;
    height = height_;
}

void HeadlessWindow::Script(std::vector<ScriptedEvent> events) {
    script_ = std::move(events);
    nextScripted_ = 0;
}

void HeadlessWindow::PollEvents(std::vector<WindowEvent>& out) {
    while (nextScripted_ < script_.size() && script_[nextScripted_].frame <= presents_) {
        const WindowEvent& event = script_[nextScripted_++].event;
        if (event.type == WindowEvent::Type::Resize && open_) {
            width_ = event.width;
            height_ = event.height;
        }
        out.push_back(event);
    }
}

bool HeadlessWindow::Present(const PixelBuffer& buffer) {
    if (!open_ || buffer.pixels == nullptr || buffer.width <= 0 || buffer.height <= 0) return false;
    CapturedFrame frame;
    frame.width = buffer.width;
    frame.height = buffer.height;
    frame.format = buffer.format;
    frame.presentedAtUs = clock_ ? clock_->NowUs() : 0;
    frame.pixels.resize(size_t(buffer.width) * size_t(buffer.height));
    const auto* base = static_cast<const uint8_t*>(buffer.pixels);
    for (int y = 0; y < buffer.height; ++y) {
        const uint8_t* row = base + ptrdiff_t(y) * buffer.pitch;
        uint32_t* dst = frame.pixels.data() + size_t(y) * size_t(buffer.width);
        if (buffer.format == PixelFormat::XRGB8888) {
            std::memcpy(dst, row, size_t(buffer.width) * 4);
            for (int x = 0; x < buffer.width; ++x) dst[x] &= 0x00FFFFFFu;
        } else {
            for (int x = 0; x < buffer.width; ++x) {
                uint16_t p;
                std::memcpy(&p, row + x * 2, 2);
                const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
                dst[x] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
            }
        }
    }
    ++presents_;
    if (keep_ == 0) return true;
    if (frames_.size() >= keep_) frames_.pop_front();
    frames_.push_back(std::move(frame));
    return true;
}

Services HeadlessPlatform::Services() {
    Platform::Services services = NativeServices();
    services.window = &window;
    services.clock = &clock;
    services.messageBox = &messageBox;
    services.clipboard = &clipboard;
    return services;
}

}  // namespace Platform
