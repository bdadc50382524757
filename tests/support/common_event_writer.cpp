/*
 * Writes common event records and the two files that hold them. WriteCommonEvent emits the fixed
 * fields, the commands through WriteCommand and the mark bytes, then up to four further sections,
 * each closed by a marker byte. BuildCommonEventFile surrounds the records with a version byte, a
 * count and a trailer, then wraps them with the common event layout. BuildCommonInsertFile writes
 * a 32-bit tag and a count, and applies no wrapping.
 */
#include "support/common_event_writer.h"

namespace TestSupport {

void WriteCommonEvent(DataWriter& out, const CommonEventRecipe& e) {
    out.U8(e.startMarker).I32(e.id).U8(e.startFlags).I32(e.conditionVariable).I32(e.conditionValue);
    out.U8(e.byteA).U8(e.byteB).Str(e.name).I32(int64_t(e.commands.size()));
    for (const auto& c : e.commands) WriteCommand(out, c);
    out.I32(int64_t(e.markBytes.size()));
    for (uint8_t b : e.markBytes) out.U8(b);
    // The note is written only when there is at least one mark byte.
    if (!e.markBytes.empty()) out.Str(e.note);
    // The first marker ends the record when no section follows.
    out.U8(e.sections == 0 ? e.lastMarker.value_or(0x8E) : e.markers[0]);
    if (e.sections == 0) return;
    // Sections close with markers[n] while more follow, and the last one written takes lastMarker
    // or its default. With sections == 2, markers[0] and markers[1] are written, then 0x90 ends
    // the record.
    out.I32(int64_t(e.textsA.size()));
    for (const auto& s : e.textsA) out.Str(s);
    out.I32(int64_t(e.bytesB.size()));
    for (uint8_t b : e.bytesB) out.U8(b);
    out.I32(int64_t(e.textListsC.size()));
    for (const auto& list : e.textListsC) {
        out.I32(int64_t(list.size()));
        for (const auto& s : list) out.Str(s);
    }
    out.I32(int64_t(e.numberListsD.size()));
    for (const auto& list : e.numberListsD) {
        out.I32(int64_t(list.size()));
        for (int32_t v : list) out.I32(v);
    }
    out.I32(int64_t(e.numbersE.size()));
    for (int32_t v : e.numbersE) out.I32(v);
    out.U8(e.sections == 1 ? e.lastMarker.value_or(0x8F) : e.markers[1]);
    if (e.sections == 1) return;
    out.I32(e.numberF);
    // slotTexts go out with no count, as many as the recipe holds.
    for (const auto& s : e.slotTexts) out.Str(s);
    out.U8(e.sections == 2 ? e.lastMarker.value_or(0x90) : e.markers[2]);
    if (e.sections == 2) return;
    out.Str(e.textG);
    out.U8(e.sections == 3 ? e.lastMarker.value_or(0x91) : e.markers[3]);
    if (e.sections == 3) return;
    // With all four sections the record ends with markers[4], and lastMarker is not used.
    out.Str(e.returnSlotText).I32(e.returnSlot).U8(e.markers[4]);
}

DataBytes BuildCommonEventFile(const std::vector<CommonEventRecipe>& events, const DataWrap& wrap, uint8_t version,
                               uint8_t trailer) {
    DataWriter body;
    body.U8(version).I32(int64_t(events.size()));
    for (const auto& e : events) WriteCommonEvent(body, e);
    body.U8(trailer);
    return WrapDataFile(kCommonEventLayout, wrap, body.Bytes());
}

DataBytes BuildCommonInsertFile(const std::vector<CommonEventRecipe>& events, bool utf8) {
    DataWriter out;
    // The tag differs only by the text encoding chosen.
    out.I32(utf8 ? 51132525 : 51132524).I32(int64_t(events.size()));
    for (const auto& e : events) WriteCommonEvent(out, e);
    return out.Bytes();
}

}  // namespace TestSupport
