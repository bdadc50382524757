#pragma once
// Constant buffers of the Direct3D 11 back end: one record per buffer with its CPU copy, all
// records in one locked list, and the seven standard buffers the shaders read.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct D3D11ConstantBuffer {
    int size;  // bytes, a multiple of 16
    ID3D11Buffer* buffer;
    void* data;  // the CPU copy, after the record in the same block
    int dirty;
    D3D11ConstantBuffer* next;
    D3D11ConstantBuffer* previous;
};

// The standard buffers, in the order they are made; each is bound to the slots its comment names.
struct D3D11StandardConstants {
    D3D11ConstantBuffer* common;    // 768 bytes: vertex 0, pixel 0
    D3D11ConstantBuffer* baseVS;    // 256: vertex 1
    D3D11ConstantBuffer* otherVS;   // 288: vertex 2
    D3D11ConstantBuffer* localVS;   // 2592: vertex 3
    D3D11ConstantBuffer* basePS;    // 80: pixel 1
    D3D11ConstantBuffer* shadowPS;  // 96: pixel 2
    D3D11ConstantBuffer* filterPS;  // 1280: pixel 3
};
D3D11StandardConstants& D3D11StandardConstantsGet();
// The records alive, and how many.
D3D11ConstantBuffer* D3D11ConstantBufferListHead();
int D3D11ConstantBufferCount();

D3D11ConstantBuffer* D3D11Gfx_ConstantBufferCreate(int size, int async);
int D3D11Gfx_ConstantBufferDelete(D3D11ConstantBuffer* buffer);
// Uploads the CPU copy when it is marked dirty.
int D3D11Gfx_ConstantBufferUpdate(D3D11ConstantBuffer* buffer);
// Binds the buffers of `buffers` to pixel slots first..first + count - 1; nothing past slot 13.
void D3D11Gfx_PSConstantBuffersBind(int first, int count, D3D11ConstantBuffer* const* buffers);
// `platform` holds a ShaderConstantBuffer handle's D3D11ConstantBuffer*: the buffer is deleted and
// the pointer cleared.
int D3D11Gfx_ShaderConstantBufferRelease(void* platform);
int D3D11Gfx_ConstantBuffersCreate();
int D3D11Gfx_ConstantBuffersDelete();

}  // namespace MxLib
