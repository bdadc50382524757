#pragma once
// CommonEvent.dat and ".common" fixtures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "support/map_writer.h"

namespace TestSupport {

struct CommonEventRecipe {
    uint8_t startMarker = 0xA0;
    int32_t id = 0;
    uint8_t startFlags = 0x20;
    int32_t conditionVariable = 2000000, conditionValue = 0;
    uint8_t byteA = 0, byteB = 0;
    std::string name;
    std::vector<CommandRecipe> commands{CommandRecipe{}};
    std::vector<uint8_t> markBytes{0};
    std::string note;
    // How many of the five sections after the first are written (0 to 4), and the markers.
    int sections = 4;
    uint8_t markers[5] = {0x8F, 0x90, 0x91, 0x92, 0x92};
    std::optional<uint8_t> lastMarker;  // the marker that ends a shorter record
    std::vector<std::string> textsA;
    std::vector<uint8_t> bytesB;
    std::vector<std::vector<std::string>> textListsC;
    std::vector<std::vector<int32_t>> numberListsD;
    std::vector<int32_t> numbersE;
    int32_t numberF = 0;
    std::vector<std::string> slotTexts = std::vector<std::string>(100);
    std::string textG, returnSlotText;
    int32_t returnSlot = -1;
};

void WriteCommonEvent(DataWriter& out, const CommonEventRecipe& event);
DataBytes BuildCommonEventFile(const std::vector<CommonEventRecipe>& events, const DataWrap& wrap = {},
                               uint8_t version = 0x90, uint8_t trailer = 0x90);
DataBytes BuildCommonInsertFile(const std::vector<CommonEventRecipe>& events, bool utf8 = true);

}  // namespace TestSupport
