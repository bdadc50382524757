#pragma once
// The model shaders of the Direct3D 9 back end: fifteen arrays whose entries a model draw picks
// by the digits of four selection indices, each made on demand from code installed for it.
namespace MxLib {

enum D3D9ModelShaderArray : int {
    kD3D9VertexLightingVS,      // [variant][shadow][skinning][normal map][fog][three lights][specular]
    kD3D9UnlitVS,               // [skinning][fog]
    kD3D9ShadowDrawVS,          // [skinning]
    kD3D9SecondGroupVS,         // [skinning][fog]
    kD3D9PixelLightingVS,       // the pixel-lighting vertex index as it is
    kD3D9SpecialMaterialPS,     // [special material type]
    kD3D9ToonVertexLightingPS,  // [variant][shadow][toon type 2][sphere map][diffuse grad.][specular grad.]
                                // [specular map][normal map][reduced lights][specular]
    kD3D9UnlitToonPS,           // [toon type 2][diffuse gradation]
    kD3D9VertexLightingPS,      // [variant][shadow][second texture blend][specular map][normal map][reduced
                                // lights][specular]
    kD3D9UnlitPS,               // [second texture blend]
    kD3D9ToonShadowDrawPS,      // [toon type 2][sphere map][diffuse gradation]
    kD3D9ShadowDrawPS,
    kD3D9SecondGroupPS,
    kD3D9ToonPixelLightingPS,  // [shadow][toon type 2][sphere map][diffuse grad.][specular grad.][specular map]
                               // [normal map][six lights][specular]
    kD3D9PixelLightingPS,      // [shadow][second texture blend][specular map][normal map][six lights][specular]
    kD3D9ModelShaderArrayCount
};

// Installs the code an entry is made from (null clears it, releasing its object); -1 outside the
// array. No part of the layer ships model-shader code.
int D3D9Gfx_ModelShaderCodeSet(int array, int entry, const void* code, int size);
// The object made for an entry, or null.
void* D3D9Gfx_ModelShaderObjectGet(int array, int entry);
// Sets the vertex shader that `vertexLighting` (with its material digits) picks and, unless
// `vertexLightingPixel` is negative, the pixel shader that one picks; the pixel-lighting pair
// instead where more than three lights are in use and the device and the code allow it. 1 when
// set, 0 when not possible.
int D3D9Gfx_ModelShaderSetup(int vertexLighting, int pixelLightingVertex, int vertexLightingPixel,
                             int pixelLightingPixel);
// Releases every object made (the installed code stays).
void D3D9Gfx_ModelShadersRelease();

}  // namespace MxLib
