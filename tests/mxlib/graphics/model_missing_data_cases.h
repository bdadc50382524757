#pragma once
// Loader data with parts missing or out of range, read by both hardware back ends' model buffers;
// both must give the results below. The model: a list with indices (0, 1, 2) and outline indices
// (2, 1, 0); a shape of own rate 0.5 (mode 0, rate slot 0) that moves vertex 1 by a delta; an
// animation attached at blend weight 0.25 whose rate slot 0 holds 2 (the slot before it holds
// 999, so a read before the table shows).
#include <cstdint>

namespace TestSupport {

struct ModelMissingDataCase {
    const char* name;
    bool indices, outline;  // the list's index arrays are there
    int rateIndex;
    bool attaches;       // the model's attachment array is there
    bool shapeVertices;  // the shape's vertex array is there
    bool listPositions;  // the processor-skinned list's positions are there
    uint16_t expectedIndices[6];
    float moved;  // how much of the delta vertex 1 takes
};

inline constexpr float kModelMissingDataRates[2] = {999.0f, 2.0f};

inline constexpr ModelMissingDataCase kModelMissingDataCases[] = {
    {"everything there", true, true, 0, true, true, true, {0, 1, 2, 2, 1, 0}, 0.5f + 2 * 0.25f},
    {"no own indices: zeros in their place", false, true, 0, true, true, true, {0, 0, 0, 2, 1, 0}, 1.0f},
    {"no outline indices: zeros in their place", true, false, 0, true, true, true, {0, 1, 2, 0, 0, 0}, 1.0f},
    {"a negative rate slot: the animation adds nothing", true, true, -1, true, true, true, {0, 1, 2, 2, 1, 0}, 0.5f},
    {"no attachment array: the own rate alone", true, true, 0, false, true, true, {0, 1, 2, 2, 1, 0}, 0.5f},
    {"a shape without vertices moves nothing", true, true, 0, true, false, true, {0, 1, 2, 2, 1, 0}, 0.0f},
    // The processor-skinned list's vertices then read as zeros.
    {"a processor list without positions", true, true, 0, true, true, false, {0, 1, 2, 2, 1, 0}, 1.0f},
};

}  // namespace TestSupport
