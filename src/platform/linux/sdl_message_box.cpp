// Message boxes on Linux: SDL's own box, and where it cannot show (SDL's X11 box needs the
// server's core fonts, its other form a dialog helper such as zenity; a virtual display or a
// lean desktop has neither) a small window of the player's own, drawn with the system's
// fonts through the glyph service. The text also goes to standard error.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/linux/native.h"

// alloc-ok-file: the texts of a message box: the program's own messages with a name or a line in them, laid out in rows

namespace Platform::Native {

namespace {

constexpr int kMargin = 16;
constexpr int kFontHeight = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr uint32_t kBackground = 0xFFF0F0F0u;
constexpr uint32_t kInk = 0xFF101010u;
constexpr uint32_t kButtonFace = 0xFFE0E0E0u;
constexpr uint32_t kButtonEdge = 0xFF707070u;

// The text's code points; carriage returns dropped, malformed bytes skipped by SDL.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    constexpr const char* kUtf32 = SDL_BYTEORDER == SDL_LIL_ENDIAN ? "UTF-32LE" : "UTF-32BE";
    Uint32* ucs4 = reinterpret_cast<Uint32*>(SDL_iconv_string(kUtf32, "UTF-8", text.c_str(), text.size() + 1));
    if (!ucs4) return out;
    for (const Uint32* p = ucs4; *p; ++p)
        if (*p != '\r') out.push_back(char32_t(*p));
    SDL_free(ucs4);
    return out;
}

}  // namespace

// Breaks at line feeds and, for a line too long, between words (a word wider than a whole
// line between characters); a wrapped line goes on under its last column. Text after two or
// more blanks starts in a column shared by every line with text at that character position,
// so tables such as the usage line up in a proportional font.
int MessageBoxLayout(GlyphFont& font, const std::string& utf8, std::vector<MessageBoxGlyph>& placed, int& lines) {
    const std::vector<char32_t> text = CodePoints(utf8);
    GlyphImage glyph;
    std::map<char32_t, int> advances;
    const auto advance = [&](char32_t c) {
        const auto found = advances.find(c);
        if (found != advances.end()) return found->second;
        const int a = font.Render(c, 0, GlyphFormat::Gray65, glyph) ? glyph.advance : 0;
        advances.emplace(c, a);
        return a;
    };
    std::vector<std::u32string> rows(1);
    for (const char32_t c : text) {
        if (c == '\n')
            rows.emplace_back();
        else
            rows.back() += c;
    }
    const int space = advance(' ');
    // Column stops by the character position where the text after a run of blanks starts.
    std::map<size_t, int> columns;
    for (const std::u32string& row : rows) {
        int x = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i] == ' ' && (i == 0 || row[i - 1] != ' ')) {
                size_t end = i;
                while (end < row.size() && row[end] == ' ') ++end;
                if (end - i >= 2 && end < row.size()) {
                    const int stop = i == 0 ? int(end) * space : x + 2 * space;
                    columns[end] = std::max(columns[end], stop);
                }
            }
            x += advance(row[i]);
        }
    }
    int line = 0, widest = 0;
    for (const std::u32string& row : rows) {
        int x = 0, indent = 0;
        for (size_t i = 0; i < row.size();) {
            if (row[i] == ' ') {
                size_t end = i;
                while (end < row.size() && row[end] == ' ') ++end;
                const auto column = columns.find(end);
                if (end - i >= 2 && column != columns.end()) {
                    x = std::max(x, column->second);
                    if (x < kMessageBoxTextWidth / 2) indent = x;
                } else if (x > indent) {
                    x += int(end - i) * space;
                }
                i = end;
                continue;
            }
            size_t end = i;
            int width = 0;
            while (end < row.size() && row[end] != ' ') width += advance(row[end++]);
            if (x > indent && x + width > kMessageBoxTextWidth) {
                x = indent;
                ++line;
            }
            for (; i < end; ++i) {
                const int a = advance(row[i]);
                if (x > indent && x + a > kMessageBoxTextWidth) {
                    x = indent;
                    ++line;
                }
                placed.push_back({row[i], x, line});
                x += a;
                widest = std::max(widest, x);
            }
        }
        ++line;
    }
    lines = std::max(line, 1);
    return widest;
}

namespace {

void Fill(SDL_Surface* s, int x, int y, int w, int h, uint32_t argb) {
    const SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, Uint8(argb >> 16), Uint8(argb >> 8), Uint8(argb)));
}

// Blends one grey glyph (levels 0-64) in ink onto the light background.
void DrawGlyph(SDL_Surface* s, const GlyphImage& g, int penX, int lineTop) {
    if (!g.pixels || g.raster != GlyphRaster::Gray65) return;
    for (int row = 0; row < g.height; ++row) {
        const int y = lineTop + g.topOffset + row;
        if (y < 0 || y >= s->h) continue;
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int col = 0; col < g.width; ++col) {
            const int x = penX + g.originX + col;
            const int a = g.pixels[row * g.pitch + col];
            if (x < 0 || x >= s->w || a == 0) continue;
            Uint8 r, gr, b;
            SDL_GetRGB(dst[x], s->format, &r, &gr, &b);
            const auto mix = [a](int back, int ink) { return Uint8((back * (64 - a) + ink * a) / 64); };
            dst[x] =
                SDL_MapRGB(s->format, mix(r, (kInk >> 16) & 0xFF), mix(gr, (kInk >> 8) & 0xFF), mix(b, kInk & 0xFF));
        }
    }
}

// A box needs an X or Wayland server to show on.
bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool VideoDriverShows() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return !driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

// The player's own box: the text, an "OK" button; ends on Enter, Escape, Space, a click on
// the button or the window's close. False when no window can be made.
bool ShowOwnBox(const std::string& title, const std::string& text) {
    GlyphService* glyphs = NativeGlyphs();
    if (!glyphs) return false;
    std::unique_ptr<GlyphFont> font = glyphs->Open(FontRequest{{}, kFontHeight, 400, false, kCharSetDefault});
    if (!font || font->BitmapOnly() || !font->BeginRender()) return false;
    std::vector<MessageBoxGlyph> placed;
    int lines = 1;
    const int lineHeight = std::max(kFontHeight, font->Metrics().height);
    const int textWidth = MessageBoxLayout(*font, text, placed, lines);
    const int width = std::max(240, textWidth + 2 * kMargin);
    const int buttonTop = kMargin + lines * lineHeight + kMargin;
    const int height = buttonTop + kButtonHeight + kMargin;

    const bool videoWasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (!SdlVideoStart()) {
        font->EndRender();
        return false;
    }
    // A driver that shows nothing would leave the box waiting for a key nobody can press.
    if (!VideoDriverShows()) {
        font->EndRender();
        if (!videoWasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    const bool shown = surface != nullptr;
    if (surface && surface->format->BytesPerPixel == 4) {
        Fill(surface, 0, 0, width, height, kBackground);
        GlyphImage glyph;
        SDL_LockSurface(surface);
        for (const MessageBoxGlyph& p : placed)
            if (font->Render(p.code, 0, GlyphFormat::Gray65, glyph))
                DrawGlyph(surface, glyph, kMargin + p.x, kMargin + p.line * lineHeight);
        SDL_UnlockSurface(surface);
        const int bx = (width - kButtonWidth) / 2;
        Fill(surface, bx, buttonTop, kButtonWidth, kButtonHeight, kButtonEdge);
        Fill(surface, bx + 1, buttonTop + 1, kButtonWidth - 2, kButtonHeight - 2, kButtonFace);
        if (font->Render('O', 0, GlyphFormat::Gray65, glyph)) {
            const int ow = glyph.advance;
            const int kx = font->Render('K', 0, GlyphFormat::Gray65, glyph) ? glyph.advance : 0;
            const int penX = bx + (kButtonWidth - ow - kx) / 2;
            const int top = buttonTop + (kButtonHeight - lineHeight) / 2;
            SDL_LockSurface(surface);
            if (font->Render('O', 0, GlyphFormat::Gray65, glyph)) DrawGlyph(surface, glyph, penX, top);
            if (font->Render('K', 0, GlyphFormat::Gray65, glyph)) DrawGlyph(surface, glyph, penX + ow, top);
            SDL_UnlockSurface(surface);
        }
        SDL_UpdateWindowSurface(window);
        const SDL_Rect button{bx, buttonTop, kButtonWidth, kButtonHeight};
        for (bool done = false; !done;) {
            SDL_Event e;
            if (!SDL_WaitEvent(&e)) break;
            switch (e.type) {
                case SDL_QUIT: done = true; break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window);
                    break;
                case SDL_KEYDOWN:
                    done = e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER ||
                           e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_SPACE;
                    break;
                case SDL_MOUSEBUTTONUP: {
                    const SDL_Point at{e.button.x, e.button.y};
                    done = e.button.button == SDL_BUTTON_LEFT && SDL_PointInRect(&at, &button);
                    break;
                }
                default: break;
            }
        }
    }
    font->EndRender();
    if (window) SDL_DestroyWindow(window);
    if (!videoWasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

}  // namespace

void SdlMessageBox::Show(std::string_view title, std::string_view text, MessageBoxKind kind) {
    const Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                         : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const std::string t(title), m(text);
    // The terminal gets the text too: a player started from a script has no one to read a box.
    std::string plain;
    for (const char c : m)
        if (c != '\r') plain += c;
    std::fprintf(stderr, "%s: %s\n", t.c_str(), plain.c_str());
    // Without a display no box can show: the terminal is all there is.
    if (!HasDisplay()) return;
    if (kind == MessageBoxKind::PlainOkCancel) {
        // Either answer goes on: the buttons are there because the player expects them.
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
        };
        const SDL_MessageBoxData box{flags, nullptr, t.c_str(), m.c_str(), 2, buttons, nullptr};
        int pressed = 0;
        if (SDL_ShowMessageBox(&box, &pressed) == 0) return;
    } else if (SDL_ShowSimpleMessageBox(flags, t.c_str(), m.c_str(), nullptr) == 0) {
        return;
    }
    ShowOwnBox(t, m);
}

bool SdlMessageBox::AskYesNo(std::string_view title, std::string_view text, uintptr_t) {
    const std::string t(title), m(text);
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, t.c_str(), m.c_str(), 2, buttons, nullptr};
    int pressed = 0;
    return SDL_ShowMessageBox(&box, &pressed) == 0 && pressed == 1;
}

}  // namespace Platform::Native
