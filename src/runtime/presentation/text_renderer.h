#pragma once
// The typewriter text object: one stored text (UTF-8 with escape spans), the style its
// spans set while it is laid out, how much of it is shown, its pause and wait, and the
// metrics of every laid-out line. Owners (the message and choice windows, string
// pictures) set `text` and the base position, call Advance once per frame and Render to
// measure or draw.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class Game_TextRenderer {
public:
    std::string workingText;  // the copy that Render walks
    std::string text;         // set by the owner; a change restarts the renderer
    std::string startedText;  // the text at the last Start
    float baseX = 0.0f;
    float baseY = 0.0f;
    int32_t penX = 0;  // layout units during Render
    int32_t penY = 0;
    int32_t lineIndex = 0;
    int32_t position = 0;  // byte position during Render
    int32_t colorIndex = 0;
    int32_t fontSize = 24;
    int32_t edgeWidth = 0;              // 0 none, 1 to 9
    double speed = 240.0;               // shown units per 30 frame steps
    double shownUnits = 0.0;            // the typewriter count
    double previousShownUnits = 0.0;    // before the last Advance
    uint8_t instant = 0;                // Start shows the whole text at once
    std::vector<int32_t> lineWidths;        // unscaled pixels
    std::vector<int32_t> lineTops;          // unscaled pixels
    std::vector<int32_t> lineHeights;
    std::vector<int32_t> lineLayoutWidths;  // layout units
    int32_t fontSlot = 0;                   // 0 to 3
    uint8_t choiceMode = 0;
    uint8_t reservedByte = 0;
    uint8_t paused = 0;     // set by the pause span; the owner clears it
    uint8_t autoClose = 0;  // set by the close-by-itself span
    int32_t waitPosition = 0;  // one past the byte position of the wait span that started a wait
    int32_t waitCounter = 0;   // frame units left of a wait
    int32_t pausePosition = 0;
    int32_t widestLine = 0;        // unscaled pixels
    int32_t widestLineLayout = 0;  // layout units
    int32_t skippedBytes = 0;      // walked bytes that count as no shown units
    int32_t reservedInt = 0;
    int32_t layoutScale = 2;  // twice the screen scale, halved at a text scale of 200
    uint8_t colorTableDirty = 1;
    int32_t edgeColorIndex = -1;
    int32_t shadowColorIndex = -1;
    std::vector<int32_t> colorTable;  // screen colours of system database type 12
    int32_t nearestNeighbour = 0;     // 1: sharp images restore sampling mode 0
    int32_t rubySize = 0;             // font size of ruby readings (sys 23)
    int32_t errorMapEvent = -1;       // where the text came from, for the image error
    int32_t errorCommonEvent = -1;
    int32_t errorLine = -1;
    // Failures already reported for the started text (missing images, glyphs that could not
    // be cached or drawn): each is shown once, not on every frame that draws the text.
    std::set<std::string> reportedFailures;

    Game_TextRenderer();

    void InvalidateColorTable() { colorTableDirty = 1; }
    void Start();
    void Advance();
    bool IsFinished() const;
    bool WasFinished() const;
    void Measure(int* width, int* height);
    static int FontThickness();
    int TableColor(int index) const;
    static int ClampFontSize(int size);
    void RecordLineMetrics(int lineHeight);
    void SetErrorLocation();
    // Lays the text out (draw false: records the line metrics) or draws what is shown.
    void Render(bool draw, double angle, double zoomX, double zoomY);

private:
    void RebuildColorTable();
};
