#pragma once
// The per-stage texture address modes and the depth-buffer switch of 3D draws: setters that
// flush the pending batch only when something changes.
namespace MxLib {

constexpr int kTextureStages = 16;

// stage -1: all 16 stages; 0-15: one stage; above 15: nothing.
int TextureAddressModeSet(int modeU, int modeV, int stage);
int ZBufferUseSet(int flag);

}  // namespace MxLib
