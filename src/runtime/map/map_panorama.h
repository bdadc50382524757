#pragma once
// The two full-screen image layers that frame the tile layers: the panorama, drawn first,
// and the fog, drawn last. Each shows one image repeated to cover the screen, scrolled by
// its own speed and by a parallax share of the map's scroll, shaken and zoomed with the map.
// Their settings live in the system state (system values 61 to 68, the parallax divisors and
// the custom texts); a layer notices a change when it draws.
#include <cstdint>
#include <string>

class Game_SystemState;

// The settings of one layer: fields of the system state, which is their one home.
struct MapView_LayerSettings {
    int32_t* setting = nullptr;     // -1 none, -2 custom, 0 and up a type 13 entry (sys 66 / 61)
    int32_t* speedX = nullptr;      // eighths of a pixel per frame step (sys 67, 68 / 62, 63)
    int32_t* speedY = nullptr;
    int32_t* divisor = nullptr;     // parallax divisor, 0: the layer does not follow the map
    std::string* customText = nullptr;  // a file name, or lines: name, x speed, y speed, divisor
    uint8_t* changed = nullptr;     // the run state's changed flag
};
// The panorama's or the fog's settings in `state`.
MapView_LayerSettings LayerSettingsOf(Game_SystemState& state, bool fog);

// Wrap-around offsets of one layer, in eighths of a pixel. The scroll arithmetic is shared
// by both layers and kept apart from drawing so it can be checked on its own.
struct MapView_LayerScroll {
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t accumX = 0;
    int32_t accumY = 0;
    // One frame: `stepX`/`stepY` the own scroll this frame in eighths, (displayX, displayY)
    // the map's display origin in quarter pixels, (shakeX, shakeY) the shake offsets, the
    // image `width` x `height` in pixels.
    void Advance(int64_t stepX, int64_t stepY, int32_t divisor, int32_t displayX, int32_t displayY, int32_t shakeX,
                 int32_t shakeY, int32_t width, int32_t height);
};

// The four wrap-around pieces of an image drawn with its origin at (sx, sy): destination
// and source rectangles.
struct MapView_WrapPiece {
    int32_t destX, destY, srcX, srcY, width, height;
};
void PanoramaWrapPieces(int32_t sx, int32_t sy, int32_t width, int32_t height, MapView_WrapPiece out[4]);

// A custom text split into file name, speeds and divisor; fields the text lacks keep the
// values given.
struct MapView_CustomText {
    std::string fileName;
    int32_t speedX = 0;
    int32_t speedY = 0;
    int32_t divisor = 0;
    bool hasLines = false;
    // False when the memory for the file name could not be had: `fileName` is then empty.
    bool nameCopied = true;
};
MapView_CustomText ParseLayerCustomText(const std::string& text, int32_t speedX, int32_t speedY, int32_t divisor);

class MapView_ImageLayer {
public:
    int32_t appliedSetting = -1;
    int32_t imageIndex = -1;  // graphic-cache list index
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    MapView_LayerScroll scroll;

    // Takes the setting number into use: reloads the image, resets the scroll.
    void ApplySettings();
    // Loads the image that the custom text names.
    void LoadImage();
    void UpdateScroll();
    void Draw();

protected:
    MapView_ImageLayer(bool fog, bool resetDivisor);
    virtual ~MapView_ImageLayer() = default;
    MapView_ImageLayer(const MapView_ImageLayer&) = default;
    MapView_ImageLayer& operator=(const MapView_ImageLayer&) = default;

private:
    bool fog_;
    MapView_LayerSettings Settings() const;
    int32_t Setting() const;
    void Blend() const;
    void DrawZoomed(int32_t handle, int32_t sx, int32_t sy) const;
};

class MapView_Panorama : public MapView_ImageLayer {
public:
    MapView_Panorama() : MapView_ImageLayer(false, false) {}
};

class MapView_Fog : public MapView_ImageLayer {
public:
    // A fog built for a map just entered stays fixed to the screen: its parallax divisor
    // goes back to 0. Built again after a load, it keeps the divisor the save brought back.
    explicit MapView_Fog(bool newMap = false) : MapView_ImageLayer(true, newMap) {}
};
