/*
 * Decodes four event commands from the runner's current line and passes the results on. Code 130
 * places a character or queues a player transfer, with an optional screen transition. Code 140
 * plays, loads or releases sounds, 141 only reports an error box, and 150 shows, moves, erases or
 * clears a range of pictures. Sound and picture work goes through the function table from
 * SoundPictureTargets, which forwards to the global sound manager and picture table unless its
 * members are replaced. Each handler returns true, except that a transfer finding one pending or a
 * transition running returns false.
 */
#include "runtime/events/place_sound_picture_commands.h"

#include <algorithm>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/screen_commands.h"
#include "runtime/map/game_player.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: file names and debug-window words from the line's texts; no failure of their own

namespace {

constexpr int32_t kPictureKeep = -1000000;        // a picture value left as it is
// Colour handed to show and move when the line has fewer than 14 integer arguments and so carries
// no colour word.
constexpr int32_t kPictureColourUnchanged = 0x646464;
// Colour for an erase, passed both through the colour local and directly to erasePictures.
constexpr int32_t kPictureColourKept = 0x1000000;

// Optional arguments are detected by this count, so shorter lines fall back to the defaults chosen
// in each handler.
size_t PlaceArgCount(const Game_CommandRunner& r) {
    return r.currentLine->intArgs.size();
}

// Resolves raw argument i through ReadIntValue, so a variable code yields its stored value; the
// order of these calls is the order values are drawn.
int32_t PlaceArgValue(Game_CommandRunner& r, size_t i) {
    return r.ReadIntValue(CommandArg(r, i));
}

// ---- 130 --------------------------------------------------------------------------------

bool CmdPlaceMove(Game_CommandRunner& r) {
    Game_Runtime& run = EventHost.Run();
    const int32_t who = CommandArg(r, 1);
    // The option word at argument 5 exists only on lines of six or more arguments; bit 0 selects
    // half-tile coordinates.
    const bool longLine = PlaceArgCount(r) > 5;
    const uint32_t option = longLine ? uint32_t(CommandArg(r, 5)) : 0;
    const bool halfTiles = (option & 1) != 0;

    bool transfer = false, mapGiven = true, stored = false;
    Game_Character* character = nullptr;
    // Argument 1 picks the target: -1 is a transfer using the map argument, -10001 a transfer from
    // a stored record, -2 the character FindCharacter(-1) returns, and anything else is read as a
    // value.
    if (who == -1) {
        transfer = true;
    } else if (who == -10001) {
        transfer = stored = true;
    } else if (who == -2) {
        character = r.FindCharacter(-1);
        if (!character) return true;
    } else {
        const int32_t value = r.ReadIntValue(who);
        // Values of -1000 or below, and characters not found, end the command with nothing done.
        if (value <= -1000) return true;
        if (value == -2) {
            transfer = true;
            mapGiven = false;
        } else {
            character = r.FindCharacter(value);
            if (!character) return true;
        }
    }

    if (!transfer) {
        // Read in the line's order: with the random seed fixed, x draws before y.
        const int32_t x = PlaceArgValue(r, 2);
        const int32_t y = PlaceArgValue(r, 3);
        character->PlaceOnMap(x, y, halfTiles);
    } else {
        // While a transfer is pending or a transition runs, a new transfer returns false before
        // touching any state.
        if (run.pendingPlaceMove || run.transitionRunning) return false;
        run.pendingPlaceMove = 1;
        if (stored) {
            Game_Database& db = EventHost.SystemDb();
            const int32_t record = PlaceArgValue(r, 2);
            run.pendingMap = r.ReadIntValue(db.GetInt(7, record, 0));
            // Map, x and y come from fields 0 to 2 of system database type 7, record from argument
            // 2; x and y are doubled in unsigned arithmetic, so a stored x of 10 gives pendingX 20
            // and a large value wraps instead of overflowing.
            run.pendingX = int32_t(uint32_t(r.ReadIntValue(db.GetInt(7, record, 1))) * 2u);
            run.pendingY = int32_t(uint32_t(r.ReadIntValue(db.GetInt(7, record, 2))) * 2u);
        } else {
            const int32_t mapArg = CommandArg(r, 4);
            // The current map is used when the target value was -2 or argument 4 is -1.
            run.pendingMap = (!mapGiven || mapArg == -1) ? EventHost.CurrentMapNumber() : r.ReadIntValue(mapArg);
            // Coordinates are kept in half tiles: whole-tile x 5 becomes 10, while a half-tile x 5
            // stays 5.
            const uint32_t scale = halfTiles ? 1u : 2u;
            run.pendingX = int32_t(uint32_t(PlaceArgValue(r, 2)) * scale);
            run.pendingY = int32_t(uint32_t(PlaceArgValue(r, 3)) * scale);
        }
        // Falls back to 2 when there is no player.
        run.pendingMoveOption = EventHost.player ? EventHost.player->direction : 2;
        r.waitFrames = 1;
    }

    // Bits 4-7 of the option choose the transition; for example option 0x21 means half tiles and
    // mode 2, which also sets placeMoveUnderWay. A transition starts only when no window is open
    // and none is running.
    const uint32_t mode = (option >> 4) & 0xF;
    if (longLine && (mode == 1 || mode == 2)) {
        if (mode == 2) run.placeMoveUnderWay = 1;
        if (!run.windowOpen && !run.transitionRunning) {
            CaptureTransitionScreen();
            StartPreparedTransition();
        }
    }
    return true;
}

// ---- 140 --------------------------------------------------------------------------------

bool CmdSound(Game_CommandRunner& r) {
    // Option bits: 0-3 action, 4-7 kind, 24-27 number source. Option 0x510 plays sound 5 of kind 1
    // from the bits themselves.
    Game_SoundPictureTargets& to = SoundPictureTargets();
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const uint32_t action = option & 0xF;
    const int32_t kind = int32_t((option >> 4) & 0xF);
    const uint32_t source = (option >> 24) & 0xF;
    // Start position is argument 4 when present, else 0.
    const int32_t start = PlaceArgCount(r) >= 5 ? PlaceArgValue(r, 4) : 0;
    int32_t n = -1;
    if (source == 0) {
        // Source 0 takes the number from bits 8-23; a source above 2 leaves n at -1.
        n = int32_t((option >> 8) & 0xFFFF);
    } else if (source == 1) {
        n = PlaceArgValue(r, 3);
        // Releasing with a variable that holds -1 does nothing.
        if (action == 2 && n == -1) return true;
    } else if (source == 2) {
        const std::string name = EscapeSpansToTextCodes(ExpandTextCodes(
            r.mapEventId, r.commonEventId, EventHost.CurrentMapNumber(), false, false, "", "", false, CommandText(r, 0)));
        // Fade, loop field, volume and tempo, read in this order.
        const int32_t fade = PlaceArgValue(r, 2);
        // The loop field is read only for kinds 0 and 1, yet always before volume and tempo, so
        // draw order matches the line.
        const int32_t loopField = kind == 0 || kind == 1 ? PlaceArgValue(r, 7) : 0;
        const int32_t volume = PlaceArgValue(r, 5);
        const int32_t tempo = PlaceArgValue(r, 6);
        // A volume or tempo of 0 is sent as 100. The result replaces n, so the action switch below
        // acts on whatever playByName returns.
        n = to.playByName(kind, fade, loopField, volume ? volume : 100, tempo ? tempo : 100, start, name);
        if (n == Game_SoundManager::kHandledInPlace) return true;
    }
    switch (action) {
        case 0:
            // An n of -2 skips play and load, but a release still receives it.
            if (n != -2) {
                const int32_t fade = PlaceArgValue(r, 2);
                // The tag comes from argument 7 only for kind 2 on lines with at least eight
                // arguments.
                const int32_t tag = PlaceArgCount(r) >= 8 && kind == 2 ? PlaceArgValue(r, 7) : 0;
                to.play(kind, n, fade, start, tag);
            }
            break;
        case 1:
            if (n != -2) to.loadSound(kind, n);
            break;
        case 2: to.releaseSound(kind, n); break;
        // Releasing idle sounds ignores the kind and number.
        case 3: to.releaseIdleSounds(); break;
        default: break;
    }
    return true;
}

// ---- 141 --------------------------------------------------------------------------------

bool CmdSynthVoice(Game_CommandRunner&) {
    // The retired voice command only reports an error with the running location and does nothing
    // else.
    ErrorBox(true,
             GetMessageText(u"【合成音声】＜エラー＞ TARQ RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
             GetMessageText(u"この処理は実行されません。"), AppendErrorLocation());
    return true;
}

// ---- 150 --------------------------------------------------------------------------------

// One line of the picture watch for picture `number`.
void TracePictureWatch(int32_t number, uint32_t action, int32_t delay) {
    // Actions above 3 leave the word empty. For actions 0-2 with a delay of 1 or more, the delay
    // is appended, e.g. action 1 with delay 30 gives the move word followed by "(D30)" in the
    // catalogue's text.
    std::string word;
    switch (action) {
        case 0: word = GetMessageText(u"New"); break;
        case 1: word = GetMessageText(u"Move"); break;
        case 2: word = GetMessageText(u"Delete"); break;
        case 3: word = GetMessageText(u"Delay Reset"); break;
        default: break;
    }
    if (action <= 2 && delay >= 1) word += std::string("(") + GetMessageText(u"D") + std::to_string(delay) + ")";
    TracePictureWatchLine(number, word);
}

bool CmdPicture(Game_CommandRunner& r) {
    Game_SoundPictureTargets& to = SoundPictureTargets();
    // Option bits: 0-3 action (0 show, 1 move, 2 erase, 3 clear queues), 4-7 picture source, 16-19
    // equal to 1 keeps links, 20-23 zoom mode, 24 range, 26 corners.
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const uint32_t action = option & 0xF;
    const uint32_t shown = (option >> 4) & 0xF;
    // Bits 8-11 are the blend kind of a show and a move alike; bits 12-15 a show's anchor.
    const int32_t blend = int32_t((option >> 8) & 0xF);
    const int32_t showAnchor = int32_t((option >> 12) & 0xF);
    const bool keepLink = ((option >> 16) & 0xF) == 1;
    const uint32_t zoomMode = (option >> 20) & 0xF;
    const bool range = (option & (1u << 24)) != 0;
    const bool corners = (option & (1u << 26)) != 0;
    const size_t count = PlaceArgCount(r);

    int32_t colour = kPictureColourUnchanged, delay = 0, zoomX = 100, zoomY = 100;
    if (action == 0 || action == 1) {
        if (count >= 14) {
            // When bit 25 of argument 13 is set, the colour is built from arguments 16-18, each
            // clamped to 0..200; red 200, green 100, blue 0 gives 200*65536+100*256 = 13132800.
            // Otherwise the word itself is the colour.
            const int32_t word = CommandArg(r, 13);
            if (word & (1 << 25)) {
                const auto channel = [&](size_t i) { return std::clamp(PlaceArgValue(r, i), 0, 200); };
                const int32_t red = channel(16);
                const int32_t green = channel(17);
                const int32_t blue = channel(18);
                colour = red * 65536 + green * 256 + blue;
            } else {
                colour = word;
            }
        }
        if (count >= 15) delay = PlaceArgValue(r, 14);
        // Zoom mode 0 sets both from argument 10, 1 only y, 2 only x, 3 x from 10 and y from 19,
        // and 4 keeps both; any other mode leaves 100.
        switch (zoomMode) {
            case 0: zoomX = zoomY = PlaceArgValue(r, 10); break;
            case 1: zoomY = PlaceArgValue(r, 10); break;
            case 2: zoomX = PlaceArgValue(r, 10); break;
            case 3:
                zoomX = PlaceArgValue(r, 10);
                zoomY = PlaceArgValue(r, 19);
                break;
            case 4: zoomX = zoomY = kPictureKeep; break;
            default: break;
        }
    } else if (action == 2) {
        // An erase reads its delay from argument 4, only on lines of at least five arguments.
        if (count >= 5) delay = PlaceArgValue(r, 4);
        colour = kPictureColourKept;
    }

    const int32_t number = PlaceArgValue(r, 2);
    int32_t first = number, last = number;
    // The range end's argument depends on the action; if it is absent, only the one number is
    // used. Ends are ordered, so number 10 with end 3 covers 3..10.
    if (range) {
        size_t endArg = 0;
        if ((action == 0 || action == 1) && count > 15) endArg = 15;
        if (action == 2 && count > 6) endArg = 6;
        if (action == 3 && count > 3) endArg = 3;
        if (endArg) {
            const int32_t end = PlaceArgValue(r, endArg);
            first = std::min(number, end);
            last = std::max(number, end);
        }
    }

    // Traces only watched numbers inside [first, last], walking from the first one not below
    // first, and only while the debug window is open; delay is already known here.
    if (DebugWindowOpen == 1 && !PictureWatchList.empty()) {
        for (auto it = PictureWatchList.lower_bound(first); it != PictureWatchList.end() && *it <= last; ++it)
            TracePictureWatch(*it, action, delay);
    }

    // Each value is read into a local in the line's order (divisions, position, corners,
    // pattern, opacity, frames, angle), so a random code draws the same way in every build.
    const auto corner = [&](size_t x, size_t y) {
        const int32_t cx = PlaceArgValue(r, x);
        const int32_t cy = PlaceArgValue(r, y);
        return std::array<int32_t, 2>{cx, cy};
    };
    const auto look = [&] {
        const int32_t pattern = PlaceArgValue(r, 6);
        const int32_t opacity = PlaceArgValue(r, 7);
        const int32_t frames = PlaceArgValue(r, 3);
        return std::array<int32_t, 3>{pattern, opacity, frames};
    };
    if (action == 0) {
        // A show's flags word: the blend kind, and 256 (follow the map) or 512 (tile a frame
        // image's cells) by bits 25 and 27. A move takes no anchor, so bits 12-15 serve shows only.
        const int32_t anchor = showAnchor;
        // Bit 27 wins over bit 25: blend 2 with both bits set gives 514.
        int32_t flags = blend;
        if (option & (1u << 27))
            flags += 512;
        else if (option & (1u << 25))
            flags += 256;
        // Sources 0 and 3 name the file from text 0, source 1 from the string in argument 12 as
        // source text, and source 4 from that string with escape spans turned into codes; source 2
        // is a string picture and any other source shows nothing.
        if (shown == 0 || shown == 1 || shown == 3 || shown == 4) {
            std::string name;
            if (shown == 0 || shown == 3)
                name = CommandText(r, 0);
            else if (shown == 1)
                name = EscapedTextToSourceText(r.ReadStringValue(CommandArg(r, 12)));
            else
                name = EscapeSpansToTextCodes(r.ReadStringValue(CommandArg(r, 12)));
            const int32_t divX = PlaceArgValue(r, 4);
            const int32_t divY = PlaceArgValue(r, 5);
            const auto c0 = corner(8, 9);
            // Only sources 0 and 1 take the four-corner form; sources 3 and 4 always use the plain
            // form, which receives true for its last flag.
            if (corners && shown <= 1) {
                const auto c1 = corner(20, 21);
                const auto c2 = corner(22, 23);
                const auto c3 = corner(24, 25);
                const auto [pattern, opacity, frames] = look();
                to.showPicturesFreeTransform(
                    first, last, name,
                    {divX,    divY,    c0[0], c0[1],  c1[0],        c1[1],        c2[0],        c2[1],  c3[0],  c3[1],
                     pattern, opacity, flags, frames, kPictureKeep, kPictureKeep, kPictureKeep, anchor, colour, delay},
                    keepLink);
            } else {
                const auto [pattern, opacity, frames] = look();
                const int32_t angle = PlaceArgValue(r, 11);
                to.showPictures(first, last, name,
                                {divX, divY, c0[0], c0[1], pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor,
                                 colour, delay},
                                keepLink, shown >= 3);
            }
        } else if (shown == 2) {
            // A string picture has no divisions to read.
            const std::string text = ExpandForRunner(r, CommandText(r, 0));
            const auto c0 = corner(8, 9);
            const auto [pattern, opacity, frames] = look();
            const int32_t angle = PlaceArgValue(r, 11);
            to.showStringPictures(
                first, last, text,
                {c0[0], c0[1], pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour, delay}, keepLink);
        }
    } else if (action == 1) {
        // A move passes the bare blend kind with no anchor and no follow or tile bits.
        const auto c0 = corner(8, 9);
        if (corners) {
            const auto c1 = corner(20, 21);
            const auto c2 = corner(22, 23);
            const auto c3 = corner(24, 25);
            const auto [pattern, opacity, frames] = look();
            to.movePicturesFreeTransform(first, last,
                                         {c0[0], c0[1], c1[0], c1[1], c2[0], c2[1], c3[0], c3[1], pattern, opacity,
                                          blend, frames, kPictureKeep, kPictureKeep, kPictureKeep, colour, delay},
                                         keepLink);
        } else {
            const auto [pattern, opacity, frames] = look();
            const int32_t angle = PlaceArgValue(r, 11);
            to.movePictures(first, last,
                            {c0[0], c0[1], pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay},
                            keepLink);
        }
    } else if (action == 2) {
        // An erase's frame count is argument 3, read after the range and delay.
        to.erasePictures(first, last, PlaceArgValue(r, 3), delay, kPictureColourKept);
    } else if (action == 3) {
        to.clearPictureQueues(first, last);
    }
    return true;
}

}  // namespace

// Each member forwards its arguments unchanged to SoundManager or PictureTable; releaseIdleSounds
// always passes false.
Game_SoundPictureTargets DefaultSoundPictureTargets() {
    Game_SoundPictureTargets t;
    t.play = [](int32_t kind, int32_t id, int32_t fade, int32_t startMs, int32_t tag) {
        SoundManager.Play(kind, id, fade, startMs, tag);
    };
    t.loadSound = [](int32_t kind, int32_t id) { SoundManager.LoadSound(kind, id); };
    t.releaseSound = [](int32_t kind, int32_t id) { SoundManager.ReleaseSound(kind, id); };
    t.releaseIdleSounds = [] { SoundManager.ReleaseIdleSounds(false); };
    t.playByName = [](int32_t kind, int32_t fade, int32_t loopField, int32_t volume, int32_t tempo, int32_t startMs,
                      const std::string& name) {
        return SoundManager.PlayByName(kind, fade, loopField, volume, tempo, startMs, name);
    };
    t.showPictures = [](int first, int last, const std::string& name, const std::array<int, 14>& ints, bool relative,
                        bool shape) { PictureTable.ShowPictures(first, last, name, ints, relative, shape); };
    t.showPicturesFreeTransform = [](int first, int last, const std::string& name, const std::array<int, 20>& ints,
                                     bool relative) {
        PictureTable.ShowPicturesFreeTransform(first, last, name, ints, relative);
    };
    t.showStringPictures = [](int first, int last, const std::string& text, const std::array<int, 12>& ints,
                              bool relative) { PictureTable.ShowStringPictures(first, last, text, ints, relative); };
    t.movePictures = [](int first, int last, const std::array<int, 11>& ints, bool relative) {
        PictureTable.MovePictures(first, last, ints, relative);
    };
    t.movePicturesFreeTransform = [](int first, int last, const std::array<int, 17>& ints, bool relative) {
        PictureTable.MovePicturesFreeTransform(first, last, ints, relative);
    };
    t.erasePictures = [](int first, int last, int frames, int delay, int colour) {
        PictureTable.ErasePictures(first, last, frames, delay, colour);
    };
    t.clearPictureQueues = [](int first, int last) { PictureTable.ClearPictureQueues(first, last); };
    return t;
}

Game_SoundPictureTargets& SoundPictureTargets() {
    // Built once on first use; members replaced afterward redirect every later sound and picture
    // command.
    static Game_SoundPictureTargets targets = DefaultSoundPictureTargets();
    return targets;
}

void TracePictureWatchLine(int32_t number, const std::string& word) {
    // The catalogue format is filled with the picture number and the action word.
    AppendWatchTrace(FormatMessageText(GetMessageText(u"# PictureWatch=> %d <%s>"), number, word.c_str()));
}

// Registers the four handlers under their command codes.
void InstallPlaceSoundPictureCommands() {
    SetCommandHandler(130, CmdPlaceMove);
    SetCommandHandler(140, CmdSound);
    SetCommandHandler(141, CmdSynthVoice);
    SetCommandHandler(150, CmdPicture);
}
