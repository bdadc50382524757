/*
 * Carries out event commands 260 (open or download a URL), 270 (party), 280 (screen shake), 281
 * (map scroll) and 290 (effects on pictures, characters, the screen and its mask). Each handler
 * decodes bit fields from integer argument 1. Further arguments are read either raw through
 * CommandArg or as values through Riv. Every handler returns true. Party operations act on the
 * graphic names of the player and up to five followers, and an empty name marks an empty slot.
 * State goes to the host's system state when one exists, otherwise to the global one.
 */
#include "runtime/events/party_effect_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/place_sound_picture_commands.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

namespace {

// The player plus five followers; party loops run over members 1 to 6.
constexpr int32_t kPartySize = 6;

Game_SystemState& PartySystemState() {
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

// Argument i read as a value rather than taken raw.
int32_t Riv(Game_CommandRunner& r, size_t i) {
    return r.ReadIntValue(CommandArg(r, i));
}

// Used for scroll distances, whose 64-bit products may lie outside the 32-bit range.
int32_t SaturatedInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The title is looked up in the message catalogue; the message is shown unchanged.
void ReportAt(const char16_t* title, const std::string& message) {
    ErrorBox(true, GetMessageText(title), message, AppendErrorLocation());
}

// ---- 260 --------------------------------------------------------------------------------

bool StartsWith(const std::string& s, std::string_view prefix) {
    // A prefix longer than the string does not match.
    return s.compare(0, prefix.size(), prefix) == 0;
}

// If conversion returns null, the UTF-8 text is kept as it is.
std::string ToDataCodePage(const std::string& utf8) {
    const char* converted = Utf8ToCodePage(DataLocaleName(), utf8.c_str());
    // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
    return converted ? std::string(converted) : utf8;
}

// Texts of the download command: codes expanded as plain text, spans back to text codes.
std::string DownloadText(Game_CommandRunner& r, size_t i) {
    // Used for the destination and the body; the URL is expanded without turning spans back into
    // text codes.
    return EscapeSpansToTextCodes(ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, true, false, "", "",
                                                  false, CommandText(r, i)));
}

// String 0 is the URL, 1 the destination and 2 the body. A target of -4 opens the URL in the
// shell. Any other target starts a download whose result goes to that variable. The extra word
// exists only with four integer arguments. In it, bit 2 keeps the URL in UTF-8, 4 encodes its
// query, 16 adds a body, 32 keeps the body in UTF-8, 64 encodes the body and 256 turns off text
// conversion. Bits 2, 32 and 256 act only when the data is UTF-8.
bool CmdOpenUrl(Game_CommandRunner& r) {
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const int32_t target = CommandArg(r, 2);
    const bool fourInts = r.currentLine->intArgs.size() >= 4;
    const uint32_t extra = fourInts ? uint32_t(CommandArg(r, 3)) : 0;
    const bool utf8Data = EventHost.Basic().IsUtf8() != 0;
    // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
    std::string url =
        ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, true, false, "", "", false, CommandText(r, 0));
    // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
    const std::string destination = DownloadText(r, 1);
    // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
    if (!(fourInts && (extra & 2) && utf8Data)) url = ToDataCodePage(url);
    bool hasBody = false;
    std::string body;
    if (fourInts && (extra & 4)) {
        // Only the text after the first '?' is encoded and the '?' itself is kept; for example,
        // "a?x y" becomes "a?" followed by the encoding of "x y".
        const size_t query = url.find('?');
        // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
        if (query != std::string::npos) url = url.substr(0, query + 1) + UrlEncode(url.substr(query + 1));
    }
    if (fourInts && (extra & 16) && r.currentLine->stringArgs.size() >= 3) {
        hasBody = true;
        // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
        body = DownloadText(r, 2);
        // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
        if (!((extra & 32) && utf8Data)) body = ToDataCodePage(body);
        // alloc-ok: the download's URL and body as the game builds them; nothing fails before the download starts
        if (extra & 64) body = UrlEncode(body);
    }
    const bool convertText = !(fourInts && (extra & 256) && utf8Data);
    // The shell path ignores the destination and the body and accepts only http or https URLs.
    if (target == -4) {
        if (!StartsWith(url, "http://") && !StartsWith(url, "https://")) {
            ReportAt(u"【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。", url);
            return true;
        }
        if (Platform::ShellService* shell = Platform::Shell()) shell->OpenUrl(url);
        return true;
    }
    if (!IsSafeGamePath(destination, 1)) {
        ReportAt(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)", destination);
        return true;
    }
    // A self string variable of a common event goes to the running common event's own slot.
    int32_t result = target;
    // For example, target 1600005 in common event 12 becomes 15000000 + 1200 + 5 = 15001205.
    if (result >= 1600000 && result <= 1699999)
        result = int32_t(15000000 + int64_t(r.commonEventId) * 100 + result % 100);
    Downloader.textContext = {r.mapEventId, r.commonEventId, r.startMapNumber};
    // With option bit 2 clear, the handle is empty and no runner waits for the download.
    const Game_RunnerHandle waiter = (option & 2) ? r.Handle() : Game_RunnerHandle();
    // A refused start is reported with the raw URL text of the line.
    if (!Downloader.Start(url, destination, (option & 1) != 0, result, waiter, hasBody, body, convertText))
        ErrorBox(true, GetMessageText(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                 CommandText(r, 0), "");
    return true;
}

// ---- 270 --------------------------------------------------------------------------------

// Member 1 is the player, 2 to 6 its followers; null for a follower the player lacks.
Game_Character* PartyMember(Game_Player& player, int32_t member) {
    // Member 0 or a negative member wraps to a huge index and so also gives null.
    if (member == 1) return &player;
    const size_t follower = size_t(member - 2);
    return follower < player.followers.size() ? &player.followers[follower] : nullptr;
}

const std::string& GraphicOf(Game_Player& player, int32_t member) {
    // A static empty string keeps the returned reference valid when the member is absent.
    static const std::string none;
    const Game_Character* c = PartyMember(player, member);
    return c ? c->graphicName : none;
}

void SetGraphicOf(Game_Player& player, int32_t member, const std::string& name) {
    // An absent member is skipped without any error.
    if (Game_Character* c = PartyMember(player, member)) c->SetGraphicName(name);
}

// Replaces every `from` with `to`, looking again from the start after each replacement, so
// a run that a replacement builds is replaced as well.
void ReplaceFromStart(std::string& text, std::string_view from, std::string_view to) {
    // For example, four backslashes fold to three, then two, then one.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
}

// Without bit 0x100 the name is the line's text. With it, argument 3 names a string variable. If
// that read yields "<<ERROR>>", argument 3 is read as an integer and its value names the string
// variable instead. Afterwards, a fixed byte run and doubled backslashes fold into single
// backslashes.
std::string PartyName(Game_CommandRunner& r, uint32_t option) {
    if (!(option & 0x100)) return CommandText(r, 0);
    const int32_t code = CommandArg(r, 3);
    // alloc-ok: a graphic or file name from the line's text or a string variable
    std::string name = r.ReadStringValue(code);
    // alloc-ok: a graphic or file name from the line's text or a string variable
    if (name == "<<ERROR>>") name = r.ReadStringValue(r.ReadIntValue(code));
    ReplaceFromStart(name, std::string_view("\x01\x02\x01", 3), "\\");
    ReplaceFromStart(name, "\\\\", "\\");
    return name;
}

// Sub-operation 0 closes gaps, 1 clears everyone, 2 gathers the followers, 3 and 4 set formation
// mode on or off, and 5 and 6 hide or show. Sub-operation 7 saves names, 8 restores them, and 9
// and 10 set the following flag.
void PartyWide(Game_Player& player, uint32_t sub) {
    Game_SystemState& sys = PartySystemState();
    switch (sub) {
        case 0: {
            // For example, graphics [A, -, B, -, C, -]: A stays, B moves to 2, C moves to 3, and
            // slots 4 to 6 are cleared. An empty party returns without writing anything.
            int32_t next = 1;
            for (int32_t m = 1; m <= kPartySize; ++m) {
                const std::string name = GraphicOf(player, m);  // alloc-ok: a member's graphic name
                if (name.empty()) continue;
                if (next != m) {
                    SetGraphicOf(player, next, name);
                    SetGraphicOf(player, m, "");
                }
                ++next;
            }
            if (next == 1) return;
            for (int32_t m = next; m <= kPartySize; ++m) SetGraphicOf(player, m, "");
            break;
        }
        case 1:
            for (int32_t m = 1; m <= kPartySize; ++m) SetGraphicOf(player, m, "");
            break;
        case 2: player.GatherFollowers(); break;
        case 3:
        case 4:
            player.formationMode = sub == 3;
            player.formationDirection = 0;
            break;
        case 5:
        case 6:
            for (int32_t m = 1; m <= kPartySize; ++m)
                if (Game_Character* c = PartyMember(player, m)) c->opacity = sub == 5 ? 0 : 255;
            break;
        case 7:
            sys.savedPartyGraphics.resize(kPartySize);  // alloc-ok: the party's five names
            for (int32_t m = 1; m <= kPartySize; ++m) sys.savedPartyGraphics[size_t(m - 1)] = GraphicOf(player, m);
            break;
        case 8:
            for (int32_t m = 1; m <= kPartySize; ++m) {
                const size_t i = size_t(m - 1);
                // If nothing has been saved yet, a missing entry clears that member.
                SetGraphicOf(player, m, i < sys.savedPartyGraphics.size() ? sys.savedPartyGraphics[i] : std::string());
            }
            break;
        case 9: sys.followingFlag = 1; break;
        case 10: sys.followingFlag = 0; break;
        default: break;
    }
}

// The shadow refresh runs before any validation, so even a rejected command updates the followers.
// Operations 0 to 2 need a member from 1 to 6, read from argument 2; operations 1 to 3 also need a
// name.
bool CmdParty(Game_CommandRunner& r) {
    Game_Player* player = EventHost.player;
    if (!player) return true;
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const uint32_t op = option & 0xF;
    // The followers take the player's shadow whatever the operation, and load it again.
    const uint8_t shadow = uint8_t(PartySystemState().playerShadow & 0xFF);
    for (Game_Character& follower : player->followers) {
        // Adds one entry so that index 0 exists.
        if (follower.pageOptions.empty()) follower.pageOptions.push_back(0);  // alloc-ok: one option
        follower.pageOptions[0] = shadow;
        follower.loadedShadow = -1;
    }
    int32_t member = 0;
    if (op <= 2) {
        member = Riv(r, 2);
        if (member < 1) {
            ReportAt(u"キャラ操作エラー：「0」人目以下の値が指定されました",
                     GetMessageText(u"この指定は「1」人目以上でなければなりません"));
            return true;
        }
        if (member > kPartySize) {
            ReportAt(u"キャラ操作エラー：「7」人目以上の値が指定されました",
                     GetMessageText(u"この指定は「6」人目以下でなければなりません"));
            return true;
        }
    }
    // alloc-ok: a member's graphic name
    const std::string name = op >= 1 && op <= 3 ? PartyName(r, option) : std::string();
    switch (op) {
        case 0: SetGraphicOf(*player, member, ""); break;
        case 1:
            // Inserting shifts members down from the end, and the sixth graphic drops out. For
            // member 2 the order is 6←5, 5←4, 4←3, 3←2, then 2 takes the name.
            for (int32_t m = kPartySize; m > member; --m) SetGraphicOf(*player, m, GraphicOf(*player, m - 1));
            SetGraphicOf(*player, member, name);
            break;
        case 2: SetGraphicOf(*player, member, name); break;
        case 3:
            // Every member with that name is cleared, not only the first.
            for (int32_t m = 1; m <= kPartySize; ++m)
                if (GraphicOf(*player, m) == name) SetGraphicOf(*player, m, "");
            break;
        case 4: PartyWide(*player, (option >> 4) & 0xF); break;
        default: break;
    }
    return true;
}

// ---- 280, 281 ---------------------------------------------------------------------------

bool CmdScreenShake(Game_CommandRunner& r) {
    // Bits 8 to 11 pick the action: 0 and 1 start a shake, passing that value and the low two
    // nibbles, and 2 stops it. The frame count is read even when there is no map.
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const int32_t axis = int32_t((option >> 8) & 0xF);
    Game_MapState* map = EventHost.mapState;
    if (axis == 0 || axis == 1) {
        const int32_t frames = Riv(r, 2);
        if (map) map->SetScreenShake(int32_t(option & 0xF), int32_t((option >> 4) & 0xF), axis, frames);
    } else if (axis == 2 && map) {
        map->StopScreenShake();
    }
    return true;
}

// Mode 0 scrolls by arguments 2 and 3, where each unit is 4 with bit 0x200 set and TileSize*4
// without it. Mode 1 centres on the player, 2 locks scrolling and 3 unlocks it.
bool CmdMapScroll(Game_CommandRunner& r) {
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const uint32_t mode = option & 0xF;
    const int32_t speed = int32_t((option >> 4) & 0xF);
    Game_MapState* map = EventHost.mapState;
    Game_SystemState& sys = PartySystemState();
    const int64_t t = TileSize;
    if (mode == 0) {
        const int64_t unit = (option & 0x200) ? 4 : t * 4;
        const int64_t dx = int64_t(Riv(r, 2)) * unit, dy = int64_t(Riv(r, 3)) * unit;
        if (map) map->StartScroll(SaturatedInt32(dx), SaturatedInt32(dy), speed);
    } else if (mode == 1 && map && EventHost.player) {
        const Game_Player& p = *EventHost.player;
        const int64_t scale = std::max(ScreenScale, 1);
        // For example, with t=16, width 640, scale 1, gridX 30 and offset 0, x is 2*(496-640) =
        // -288, which becomes 0 on a map that does not loop.
        int64_t x = 2 * ((int64_t(p.gridX) + 1) * t - ScreenWidth / scale - 2 * int64_t(sys.centreOffsetX));
        int64_t y = 2 * ((int64_t(p.gridY) + 1) * t - ScreenHeight / scale - 2 * int64_t(sys.centreOffsetY));
        if (!map->loopX) x = std::max<int64_t>(std::min(x, (int64_t(map->MapWidth()) - 20) * t * 4), 0);
        if (!map->loopY) y = std::max<int64_t>(std::min(y, (int64_t(map->MapHeight()) - 15) * t * 4), 0);
        // The target is turned into a distance from the current display position.
        map->StartScroll(SaturatedInt32(x - map->displayX), SaturatedInt32(y - map->displayY), speed);
    }
    // The wait flag is set for modes 0 and 1 even when no map or player exists.
    if (mode == 0 || mode == 1) r.scrollWait = (option & 0x100) != 0;
    if (mode == 2) sys.scrollLock = 1;
    if (mode == 3) sys.scrollLock = 0;
    return true;
}

// ---- 290 --------------------------------------------------------------------------------

// A colour of the character effects: each channel -100 to 100, biased by 100.
int32_t EffectColour(Game_CommandRunner& r) {
    // For example, red 50, green -100 and blue 0 give 0x960064.
    const int32_t red = std::clamp(Riv(r, 5), -100, 100);
    const int32_t green = std::clamp(Riv(r, 6), -100, 100);
    const int32_t blue = std::clamp(Riv(r, 7), -100, 100);
    return red * 65536 + green * 256 + blue + 0x646464;
}

// Argument 3, taken raw, names the character. Argument 2, read as a value, is passed last to each
// timed effect. The locals read before the call fix the order in which the arguments are read.
void CharacterEffect(Game_CommandRunner& r, uint32_t kind) {
    Game_Character* c = r.FindCharacter(CommandArg(r, 3));
    if (!c) return;
    switch (kind) {
        case 0: {
            const int32_t colour = EffectColour(r);
            c->SetFlashEffect(colour, Riv(r, 2));
            break;
        }
        case 1: {
            const int32_t ax = Riv(r, 5), ay = Riv(r, 6), count = Riv(r, 7);
            c->SetShakeEffect(ax, ay, count, Riv(r, 2));
            break;
        }
        case 2:
        case 3: {
            const int32_t colour = EffectColour(r);
            c->SetPulseEffect(colour, int32_t(kind - 2), Riv(r, 2));
            break;
        }
        case 4: {
            const int32_t target = Riv(r, 5);
            c->SetOpacityFade(target, Riv(r, 2));
            break;
        }
        case 5: c->cellOverride = Riv(r, 5); break;
        case 6: c->altitude = Riv(r, 5); break;
        case 7: {
            const int32_t dx = Riv(r, 5);
            c->MoveByOffset(dx, Riv(r, 6));
            break;
        }
        // The raw argument, not its value, is clamped to 0 or 1.
        case 8: c->forcedWalkAnimation = std::clamp(CommandArg(r, 5), 0, 1); break;
        case 50:
        case 51: {
            // Only characters with an id of 0 or more refresh their page.
            if (c->id >= 0) c->RefreshPage(true);
            // alloc-ok: a graphic or file name from the line's text or a string variable
            std::string name = ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, false, false, "", "",
                                               false, CommandText(r, 0));
            // Names starting with "<<" are resolved as full My Games paths with the first string
            // setting.
            if (StartsWith(name, "<<")) {
                const auto& strings = EventHost.Basic().stringSettings;
                name =  // alloc-ok: a graphic or file name from the line's text or a string variable
                    ResolveMyGamesPath(name, strings.empty() ? std::string() : strings[0], int(MyGamesMode::FullPath));
            }
            if (kind == 50)
                c->SetGraphicName(name);
            else
                c->SetOverlayGraphic(name, Riv(r, 5));
            // If the sprite exists, it loads the new graphic at once.
            if (c->sprite) c->sprite->LoadGraphic();
            break;
        }
        default: break;
    }
}

// Kind 0 zooms with a zoom of at least 1. Kind 10 clears the filter. Kinds 11 to 13 and 16 to 18
// set filter types 1 to 3 and 6 to 8.
void ScreenEffect(Game_CommandRunner& r, uint32_t kind) {
    if (kind == 0) {
        const int32_t x = Riv(r, 5), y = Riv(r, 6), zoom = std::max(Riv(r, 7), 1);
        if (Game_MapState* map = EventHost.mapState) map->StartZoomChange(x, y, zoom, Riv(r, 2));
    } else if (kind == 10) {
        PartySystemState().SetScreenFilter(-1, 0, 0, 0, 0);
    } else if (kind == 11 || kind == 12 || kind == 13 || kind == 16 || kind == 17 || kind == 18) {
        const int32_t a = Riv(r, 5), b = Riv(r, 6), c = Riv(r, 7);
        PartySystemState().SetScreenFilter(int32_t(kind) - 10, a, b, c, Riv(r, 2));
    }
}

// The masked flag of every character whose id lies in [first, last].
void MaskCharacters(Game_CommandRunner& r, int32_t first, int32_t last, bool masked) {
    // Ids -3 to -7 are the first five followers and -2 is the player. Id -1 is the runner's own
    // map event, and map events match by their own id.
    const auto inRange = [&](int64_t id) { return id >= first && id <= last; };
    if (Game_Player* player = EventHost.player) {
        for (size_t i = 0; i < player->followers.size() && i < 5; ++i)
            if (inRange(-3 - int64_t(i))) player->followers[i].screenMasked = masked;
        if (inRange(-2)) player->screenMasked = masked;
    }
    Game_MapState* map = EventHost.mapState;
    if (!map) return;
    if (inRange(-1) && r.mapEventId != -1)
        if (Game_Event* self = map->FindEvent(r.mapEventId)) self->screenMasked = masked;
    for (Game_Event& event : map->events)
        if (inRange(event.id)) event.screenMasked = masked;
}

void MaskEffect(Game_CommandRunner& r, uint32_t kind, int32_t first, int32_t last) {
    switch (kind) {
        case 0: {
            const int32_t a = Riv(r, 5), b = Riv(r, 6), c = Riv(r, 7);
            // This covers the whole picture id range; the mask is cleared afterwards.
            PictureTable.ApplyPictureEffect(-2147483647, 2147483646, 1002, a, b, c, Riv(r, 2));
            ClearScreenMask();
            break;
        }
        case 1:
        case 2: {
            const int32_t a = Riv(r, 5), b = Riv(r, 6), c = Riv(r, 7);
            // Kinds 1 and 2 pass effects 1001 and 1002 for the given range.
            PictureTable.ApplyPictureEffect(first, last, 1000 + int32_t(kind), a, b, c, Riv(r, 2));
            break;
        }
        case 3: ScreenMask.Fill(0); break;
        case 4: ScreenMask.Fill(1); break;
        case 5:
        case 6: {
            const int32_t x = Riv(r, 5), y = Riv(r, 6);
            // alloc-ok: a graphic or file name from the line's text or a string variable
            const std::string name = ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, true, false, "",
                                                     "", false, CommandText(r, 0));
            ScreenMask.DrawMaskImage(x, y, int32_t(kind) - 5, CommandArg(r, 7), name);
            break;
        }
        case 7:
        case 8: MaskCharacters(r, first, last, kind == 7); break;
        case 9:
        case 10: PartySystemState().mapEffect = kind == 9 ? 1 : 0; break;
        default: break;
    }
}

// The low nibble picks the target: 0 is pictures, 1 a character, 2 the screen and 3 the mask. Bits
// 4 to 11 give the kind. Ranges come from arguments 3 and 4 read as values and are sorted, so 10
// and 3 give [3, 10].
bool CmdEffect(Game_CommandRunner& r) {
    const uint32_t option = uint32_t(CommandArg(r, 1));
    const uint32_t target = option & 0xF;
    const uint32_t kind = (option >> 4) & 0xFF;
    const auto range = [&](int32_t& first, int32_t& last) {
        const int32_t a = Riv(r, 3), b = Riv(r, 4);
        first = std::min(a, b);
        last = std::max(a, b);
    };
    int32_t first = 0, last = 0;
    switch (target) {
        case 0: {
            range(first, last);
            const int32_t a = Riv(r, 5), b = Riv(r, 6), c = Riv(r, 7);
            PictureTable.ApplyPictureEffect(first, last, int32_t(kind), a, b, c, Riv(r, 2));
            // With the debug window open, lower_bound finds the first watched picture in range,
            // and each watched picture up to the last one gets a trace line.
            if (DebugWindowOpen == 1 && !PictureWatchList.empty()) {
                const std::string word = GetMessageText(u"Effect");  // alloc-ok: a catalogue word
                for (auto it = PictureWatchList.lower_bound(first); it != PictureWatchList.end() && *it <= last; ++it)
                    TracePictureWatchLine(*it, word);
            }
            break;
        }
        case 1: CharacterEffect(r, kind); break;
        case 2: ScreenEffect(r, kind); break;
        case 3:
            range(first, last);
            MaskEffect(r, kind, first, last);
            break;
        default: break;
    }
    return true;
}

}  // namespace

void InstallPartyEffectCommands() {
    SetCommandHandler(260, CmdOpenUrl);
    SetCommandHandler(270, CmdParty);
    SetCommandHandler(280, CmdScreenShake);
    SetCommandHandler(281, CmdMapScroll);
    SetCommandHandler(290, CmdEffect);
}
