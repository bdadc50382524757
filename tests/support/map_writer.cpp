/*
 * Serializes map recipes into map-file bytes. BuildMap writes the header fields, the tile data and
 * each event. WriteEvent writes every page with its move route and its command list, through
 * WriteMoveRoute and WriteCommand. WrapDataFile finally wraps the body with the map layout. Stored
 * counts can be overridden, so a fixture can write a count that disagrees with the records that
 * follow it.
 */
#include "support/map_writer.h"

namespace TestSupport {

void WriteMoveRoute(DataWriter& out, const MoveRouteRecipe& route) {
    out.U8(route.option1).U8(route.speed).U8(route.option3).U8(route.option0).U8(route.flags).U8(route.option5);
    // storedCount replaces only the count written; every command in the recipe is still written
    // after it.
    out.I32(route.storedCount ? *route.storedCount : int64_t(route.commands.size()));
    for (const auto& c : route.commands) {
        out.U8(c.code).U8(int(c.args.size()));
        for (int32_t a : c.args) out.I32(a);
        out.ShortStr(c.text);
    }
}

void WriteCommand(DataWriter& out, const CommandRecipe& command) {
    // The int count is a single byte. storedIntCount can declare a number that differs from the
    // ints actually written.
    out.U8(command.storedIntCount ? *command.storedIntCount : int(command.ints.size()));
    for (int32_t v : command.ints) out.I32(v);
    out.U8(command.indent).U8(int(command.strings.size()));
    for (const auto& s : command.strings) out.Str(s);
    // A flag byte tells whether a move route follows the command.
    out.U8(command.route ? 1 : 0);
    if (command.route) WriteMoveRoute(out, *command.route);
}

void WriteEvent(DataWriter& out, const EventRecipe& event) {
    // The page count comes from pages, while the event options are written with their own length
    // before the pages.
    out.U8(0x6F).I32(0x3039).I32(event.id).Str(event.name).I32(event.x).I32(event.y).I32(int64_t(event.pages.size()));
    out.I32(int64_t(event.options.size()));
    for (uint8_t b : event.options) out.U8(b);
    for (const auto& p : event.pages) {
        out.U8(0x79).I32(p.graphic).Str(p.graphicFile).U8(p.direction).U8(p.pattern).U8(p.opacity).U8(p.drawMode);
        out.U8(p.startKind);
        for (uint8_t f : p.slotFlags) out.U8(f);
        for (int32_t v : p.variables) out.I32(v);
        for (int32_t v : p.values) out.I32(v);
        WriteMoveRoute(out, p.route);
        out.I32(int64_t(p.commands.size()));
        for (const auto& c : p.commands) WriteCommand(out, c);
        out.I32(int64_t(p.options.size()));
        for (uint8_t b : p.options) out.U8(b);
        out.U8(0x7A);
    }
    out.U8(0x70);
}

DataBytes BuildMap(const MapRecipe& recipe, const DataWrap& wrap) {
    DataWriter body;
    body.I32(0x12345).U8(recipe.version).Str(recipe.name).I32(recipe.tileSet).I32(recipe.width).I32(recipe.height);
    body.I32(recipe.storedEventCount ? *recipe.storedEventCount : int64_t(recipe.events.size()));
    // noTiles writes -1 in place of the tile data, and explicit tiles are written as given.
    // Otherwise the body gets three layers of running numbers: the default 3x2 map gets 0 through
    // 17.
    if (recipe.noTiles) {
        body.I32(-1);
    } else if (!recipe.tiles.empty()) {
        for (int32_t t : recipe.tiles) body.I32(t);
    } else {
        for (int64_t i = 0; i < int64_t(3) * recipe.width * recipe.height; ++i) body.I32(i);
    }
    for (const auto& e : recipe.events) WriteEvent(body, e);
    // Events follow the tiles, and this byte closes the body.
    body.U8(0x66);
    return WrapDataFile(kMapLayout, wrap, body.Bytes());
}

}  // namespace TestSupport
