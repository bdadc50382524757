#pragma once
// Textures of the Direct3D 9 back end: the colour descriptors of its formats, the main depth
// buffer and the transfer of an image into a texture with its mip levels made on the way.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/convert_blit.h"

namespace MxLib {

// The descriptor of a format the back end fills textures of; null for others.
const COLOR_FORMAT* D3D9Gfx_FormatToColorData(D3DFORMAT format);

// The 128 x 128 x 128 volume that turns a colour (red, green, blue halved, as texel x, y, z) into
// the same hue at full brightness, for the shaders; -1 on a failure (logged).
int D3D9Gfx_MaxBrightnessVolumeCreate();

// What a transfer fills: a texture, or one face (0-5) of a cube map.
struct D3D9TextureFace {
    IDirect3DTexture9* texture;
    IDirect3DCubeTexture9* cube;
    int face;
};

// Converts `source` of the image (with its alpha image, and the colour key when `colourKey`) into
// `dest` of level 0 and makes each further level of `levels` by halving; through a pooled
// system-memory surface and UpdateSurface when `throughSysMem`, else by locking the levels. The
// halving works on planes that start cleared, so levels made from a rectangle narrower than its
// power of two do not depend on what the memory held. -1 on a failure (logged); a compressed
// texture is refused with its log line and left as it was (0).
int D3D9Gfx_ImageBltMipmap(const IMAGE_RECT& source, const IMAGE_RECT& dest, int throughSysMem,
                           const D3D9TextureFace& target, int levels, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData, int colourKey,
                           uint32_t transColor, int async);

// The same into a texture without further levels: converted straight into the locked rectangle
// of level 0 (or of a pooled system-memory surface of the texture's size, sent with UpdateSurface,
// when `throughSysMem`). -1 on a failure (logged); a compressed texture as above.
int D3D9Gfx_ImageBltNoMipmap(const IMAGE_RECT& source, const IMAGE_RECT& dest, int throughSysMem,
                             const D3D9TextureFace& target, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                             const COLOR_FORMAT* colorData, int colourKey, uint32_t transColor, int async);

// Whether an image carries, for a texture of `width` x `height` and `levels` levels, every level
// as it goes in: DXT blocks whose sizes round up to the texture's in whole blocks, or plain levels
// of the texture's sizes that the layer's size rule for the image covers.
bool D3D9Gfx_ImageLevelsUsable(const BASEIMAGE* image, int width, int height, int levels);
// The image's own levels of face `target.face` (DXT blocks as they are, plain levels converted
// to the texture's `colorData`) into the first `levels` levels of the target, each whole: through
// a pooled system-memory surface when `throughSysMem`, else by locking the level; -1 on a
// failure (logged).
int D3D9Gfx_ImageLevelsCopy(const D3D9TextureFace& target, int levels, const BASEIMAGE* image,
                            const COLOR_FORMAT* colorData, int throughSysMem, int async);

}  // namespace MxLib
