#pragma once
// The records of the two model handle types and the tables they own. A model base holds the
// loaded data of a model file; a model is one drawable instance of a base and keeps, per
// base record, its own record in the same order. The records are filled by a model loader;
// the model module and the back ends read them and free what they own.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/math.h"
#include "mxlib/model/model_physics.h"

namespace MxLib {

struct MODEL_REC;
struct MODEL_BASE_REC;
struct MODEL_FRAME;
struct MODEL_MESH;
struct MODEL_BASE_FRAME;
struct MODEL_BASE_MESH;
struct MODEL_MATERIAL;
struct MODEL_TRIANGLE_LIST;

// The 3x4 compact matrix: row r gives output coordinate r as m[r][0]x + m[r][1]y + m[r][2]z +
// m[r][3].
struct MAT3X4F {
    float m[3][4];
};
struct MAT3X4D {
    double m[3][4];
};
// One 96-byte matrix slot: floats or doubles by the front end's double-precision matrix flag.
union MAT3X4 {
    MAT3X4F f;
    MAT3X4D d;
};

// A colour scale: four RGBA vectors (diffuse, ambient, specular, emissive).
struct MODEL_COLOR_SCALE {
    float v[4][4];
};

// What a change of one object touches. With no mask array only the object's own bit of its
// change word; with one, `maskWordCount` words from the change word on (a frame's covers the
// frame and everything below it).
struct MODEL_CHANGE_INFO {
    uint32_t* maskArray;
    int maskWordCount;
    uint32_t ownMask;
};

struct MODEL_CHANGE_CHECK {
    const MODEL_CHANGE_INFO* baseInfo;
    uint32_t* changeWord;
};

// The draw state each frame and mesh keeps: its own values and those it inherited.
struct MODEL_DRAW_STATE {
    uint8_t visible;
    uint8_t colorScaleFlag;
    MODEL_COLOR_SCALE colorScale;
    float opacity;
};

// ---- model base ---------------------------------------------------------------------------

// A block the record owns, with the flag that it does.
struct MODEL_OWNED_BLOCK {
    void* block;
    int owned;
};

// One entry of a base frame's normal table.
struct MODEL_BASE_NORMAL {
    float normal[3];
    float tangent[3];
    float binormal[3];
};

// One vertex of a base mesh.
struct MODEL_BASE_MESH_VERTEX {
    int normalIndex;   // into the normal table of the mesh's frame
    uint32_t diffuse;  // bytes red, green, blue, alpha
    uint32_t specular;
    float uv[2][2];  // up to two UV sets (u, v)
};

// One vertex a shape moves.
struct MODEL_BASE_SHAPE_VERTEX {
    int vertex;  // vertex index in the shape's mesh
    float position[3];
    float normal[3];
};

// A shape (morph target) of a frame.
struct MODEL_BASE_SHAPE {
    int mode;  // 0: own rate plus the animations' rates; 1: own rate alone
    float rate;
    int rateIndex;  // the shape's number in the animations' rate tables
    MODEL_BASE_MESH* mesh;
    int vertexCount;
    MODEL_BASE_SHAPE_VERTEX* vertices;
};

// An entry of the base's shape table.
struct MODEL_BASE_SHAPE_ENTRY {
    MODEL_OWNED_BLOCK data;
    int reserved[2];
};

struct MODEL_BASE_FRAME {
    int meshCount;
    MODEL_BASE_MESH* meshes;
    float boxMin[3];  // local bounding box
    float boxMax[3];
    int noCull;
    int shapeCount;
    MODEL_BASE_SHAPE* shapes;
    // A frame with shapes gets per-model vertex buffers for its meshes with shapes.
    int modelBufferFlag;
    int normalCount;
    MODEL_BASE_NORMAL* normals;
    MODEL_OWNED_BLOCK ownedBlock;
};

struct MODEL_MATERIAL {
    int type;  // 1, 2: the toon types; 3 to 8: further special types
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
    float extension[4];
    int diffuseTextureCount;
    int diffuseTextures[2];  // model-texture indices
    int diffuseTextureBlendType[2];
    int normalMapCount;
    int normalMaps[1];
    int specularMapCount;
    int specularMaps[1];
    // Toon settings; texture indices -1 none.
    int diffuseGradTexture;
    int specularGradTexture;
    int sphereMapTexture;
    int diffuseGradBlendType;
    int specularGradBlendType;
    int sphereMapBlendType;
    float outlineColor[4];
    float outlineWidth;
    float outlineDotWidth;
    int alphaTestEnable;
    int alphaFunc;
    int alphaRef;
    int blendMode;
    int blendParam;
    int addColor[3];
    uint8_t loaderFields[388];  // the loader's fields not named here
};

struct MODEL_BASE_TEXTURE {
    int fileImagesOwned;
    void* colorFileImage;
    int colorFileImageSize;
    void* alphaFileImage;
    int alphaFileImageSize;
    HANDLE_ID graph;
    // The graph of the alpha image, when the texture has one (-1 none).
    HANDLE_ID alphaGraph;
    int hasImage;  // 0: no image of its own
    MODEL_OWNED_BLOCK blockPairs[2][2];
    MODEL_OWNED_BLOCK name;
    int graphHasAlpha;
    int alphaGraphHasAlpha;
    int useAlphaGraphFlag;  // chooses which of the two alpha flags counts
};

struct MODEL_BASE_MESH {
    MODEL_MATERIAL* material;
    int useVertexDiffuse;
    int useVertexSpecular;
    int notOneDiffuseAlpha;  // some vertex colour is not opaque
    int triangleListCount;
    MODEL_TRIANGLE_LIST* triangleLists;
    uint8_t cullMode;
    uint8_t shapeFlag;
    uint8_t semiTransLate;
    int uvSetCount;
    MODEL_OWNED_BLOCK ownedBlock;
    MODEL_BASE_FRAME* container;
    int vertexCount;
    MODEL_BASE_MESH_VERTEX* vertices;
    float (*positions)[3];     // base positions, reset into the model's shape work
    uint8_t loaderFields[72];  // the loader's fields not named here
};

// The vertex layout of a list's position array: 16 bytes each.
struct MODEL_TRIANGLE_LIST_POSITION {
    float position[3];
    int meshVertex;  // the vertex of the list's mesh it stands for
};

// The blend data of a skinned vertex of a four- or eight-bone list.
struct MODEL_TRIANGLE_LIST_BONES {
    uint8_t boneIndex[8];  // into the list's bone table
    float weight[8];
};

// One bone entry of a list skinned on the processor; a vertex's entries end at index -1.
struct MODEL_TRIANGLE_LIST_FREE_BONE {
    int boneIndex;
    float weight;
};

enum ModelTriangleListKind : uint16_t {
    kModelTriangleListRigid = 0,
    kModelTriangleListSkin4 = 1,
    kModelTriangleListSkin8 = 2,
    kModelTriangleListSkinFree = 3,
};

// A shared vertex and index buffer of one vertex layout. The back end's buffer record lies at
// the end of the same allocation; `buffers` points to it.
struct MODEL_VERTEX_BUFFER_SET {
    int vertexCount;
    int indexCount;
    void* vertexData;  // locked data, or the processor copy while the buffers are made
    void* indexData;
    int vertexStride;
    void* buffers;
    MODEL_VERTEX_BUFFER_SET* next;
    MODEL_VERTEX_BUFFER_SET* prev;
};

constexpr int kModelVertexBufferKeyCount = 54;

struct MODEL_TRIANGLE_LIST {
    MODEL_BASE_MESH* container;
    uint16_t kind;  // ModelTriangleListKind
    int vertexCount;
    uint16_t indexCount;
    uint16_t* indices;  // relative to the list's first vertex
    uint16_t outlineIndexCount;
    uint16_t* outlineIndices;
    int boneCount;
    int* boneFrames;  // frame index of each bone
    int replicationCount;
    MODEL_TRIANGLE_LIST_POSITION* positions;
    MODEL_TRIANGLE_LIST_BONES* bones;          // kinds 1 and 2
    MODEL_TRIANGLE_LIST_FREE_BONE* freeBones;  // kind 3
    int freeBonesPerVertex;                    // kind 3: entries per vertex
    MODEL_OWNED_BLOCK ownedBlocks[2];
    // The back end's placement in its buffer set.
    MODEL_VERTEX_BUFFER_SET* vertexBufferSet;
    int firstVertex;
    int firstIndex;
    int firstOutlineIndex;
    // Direct3D 9: the software vertex copy with its stride, and the outline positions.
    void* softVertexCopy;
    int softVertexStride;
    float* outlinePositions;
    // Direct3D 11: the vertex template of a list skinned on the processor, and whether this
    // draw has built it.
    void* vertexTemplate;
    uint8_t builtThisDraw;
    uint8_t loaderFields[204];  // the loader's fields not named here
};

// A block of the chain freed at terminate; linked through its third word.
struct MODEL_CHAIN_BLOCK {
    void* reserved[2];
    MODEL_CHAIN_BLOCK* next;
};

// An entry of the base's 60-byte table.
struct MODEL_BASE_EXTRA_ENTRY {
    MODEL_OWNED_BLOCK blocks[2];
    int reserved[11];
};

struct MODEL_BASE_REC {
    HANDLE_HEADER header;
    void* dataBlock;
    int modelCount;
    MODEL_REC* firstModel;
    MODEL_REC* lastModel;
    int replicationFlag;
    int sortByMaterial;
    int userCount;
    int frameCount;
    MODEL_BASE_FRAME* frames;
    int materialCount;
    MODEL_MATERIAL* materials;
    int textureCount;
    MODEL_BASE_TEXTURE* textures;
    int texturesOwned;
    int meshCount;
    MODEL_BASE_MESH* meshes;
    int shapeCount;
    MODEL_BASE_SHAPE_ENTRY* shapeTable;
    int rigidBodyCount;
    int jointCount;
    int triangleListCount;
    MODEL_TRIANGLE_LIST* triangleLists;
    MODEL_OWNED_BLOCK ownedBlock;
    int counters[8];
    int extraCount;
    MODEL_BASE_EXTRA_ENTRY* extras;
    // The back end's vertex buffer sets, by layout key.
    int vertexBufferSetCount;
    int buffersCreated;
    int keyCount[kModelVertexBufferKeyCount];
    MODEL_VERTEX_BUFFER_SET* keyFirst[kModelVertexBufferKeyCount];
    MODEL_VERTEX_BUFFER_SET* keyLast[kModelVertexBufferKeyCount];
    int keepFlag;
    MODEL_CHAIN_BLOCK* chain;
    uint8_t loaderFields[308];  // the loader's fields not named here
};

// ---- model ---------------------------------------------------------------------------------

// A derived copy of mesh data and the flag that it is valid.
struct MODEL_MESH_COPY {
    uint8_t valid;
    void* copy;
};

// An information block; its twentieth word points to the node whose fourth word starts the
// chain of nodes it owns (each node's fourth word the next).
struct MODEL_INFO_NODE {
    void* reserved[3];
    MODEL_INFO_NODE* next;
};
struct MODEL_INFO_BLOCK {
    void* reserved[19];
    MODEL_INFO_NODE* chainHead;
};

// A frame's part of an animation binding: 180 bytes in the loader's layout.
struct MODEL_ANIM_BINDING {
    MODEL_FRAME* frame;
    uint8_t reserved[176];
};

struct MODEL_ANIM_ATTACH {
    int inUse;
    MODEL_ANIM_BINDING* bindings;
    int bindingCount;
    float blendWeight;
    int paused;
    float* shapeRates;  // by shape number
};

// The per-triangle-list entry of a model.
struct MODEL_TRIANGLE_LIST_ENTRY {
    void* reserved[2];
    // The list's source vertices with the shapes applied.
    void* shapedSource;
    // The model's own vertex buffer of the list (Direct3D 9 or Direct3D 11 object).
    void* vertexBuffer;
    // Direct3D 11: the positions of a list skinned on the processor (vertex count x 12 bytes).
    float* positionCopy;
    void* reserved5;
};

// The model's record of a base material.
struct MODEL_MODEL_MATERIAL {
    MODEL_MATERIAL* baseData;
    float diffuse[4];
    float ambient[4];
    float specular[4];
    float emissive[4];
    float power;
    float extension[4];
    int diffuseTextureCount;
    int diffuseTextures[2];
    int diffuseTextureBlendType[2];
    int specularMapCount;
    int specularMaps[1];
    int diffuseGradTexture;
    int specularGradTexture;
    int sphereMapTexture;
    int diffuseGradBlendType;
    int specularGradBlendType;
    int sphereMapBlendType;
    float outlineColor[4];
    float outlineWidth;
    float outlineDotWidth;
    int alphaTestEnable;
    int alphaFunc;
    int alphaRef;
    int blendMode;
    int blendParam;
    int addColor[3];
};

struct MODEL_TEXTURE {
    MODEL_BASE_TEXTURE* baseData;
    MODEL_OWNED_BLOCK replacementBlocks[6];
    int useReplacementGraph;
    HANDLE_ID replacementGraph;
    int replacementGraphHasAlpha;
    int useUserGraph;
    HANDLE_ID userGraph;
    int userGraphHasAlpha;
    int ignoreReplacementForSphere;
    int addressU;
    int addressV;
    int filterMode;  // 0 point, 1 linear, 2 anisotropic
    float scaleU;
    float scaleV;
    uint8_t loaderFields[16];  // the loader's fields not named here
};

struct MODEL_SHAPE_WORK_VERTEX {
    float position[3];
    float normal[3];
};

struct MODEL_FRAME {
    MODEL_REC* container;
    MODEL_BASE_FRAME* baseData;
    MODEL_FRAME* parent;
    MODEL_FRAME* firstChild;
    MODEL_FRAME* next;
    MODEL_CHANGE_CHECK transformChange;
    MAT3X4 localWorldMatrix;
    MAT4F localWorldMatrixF4;
    uint8_t localWorldMatrixF4Valid;
    int textureTransformFlag;
    MAT4F textureTransform;
    MODEL_MESH_COPY meshCopies[4];
    MODEL_INFO_BLOCK* info;
    MODEL_MESH* meshes;
    void* shapeWork;
    uint8_t vertexBufferDirty;
    // The matrix slots of the frames this frame's skinned lists use as bones.
    int boneMatrixCount;
    MAT3X4** boneMatrices;
    MODEL_CHANGE_CHECK drawStateChange;
    MODEL_DRAW_STATE drawState;
    MODEL_DRAW_STATE drawStateAccumulated;
    uint8_t refreshFlag;
    uint8_t loaderFields[216];  // the loader's fields not named here
};

struct MODEL_MESH {
    MODEL_FRAME* container;
    MODEL_BASE_MESH* baseData;
    MODEL_MODEL_MATERIAL* material;
    MODEL_CHANGE_CHECK drawStateChange;
    MODEL_DRAW_STATE drawState;
    MODEL_DRAW_STATE drawStateAccumulated;
    uint8_t semiTransDecided;
    uint8_t semiTransResult;
    MODEL_SHAPE_WORK_VERTEX* shapeWork;
    MODEL_TRIANGLE_LIST_ENTRY* triangleListEntries;
    int blendModeOverride;  // -1: the material's
    int blendParamOverride;
    MODEL_MESH_COPY meshCopies[2];
    MODEL_INFO_BLOCK* info;
};

struct MODEL_REC {
    HANDLE_HEADER header;
    void* dataBlock;
    MODEL_REC* prev;
    MODEL_REC* next;
    HANDLE_ID baseHandle;
    MODEL_BASE_REC* base;
    uint8_t matricesValid;
    MODEL_FRAME* frames;
    MODEL_FRAME* topFrame;  // the first top-level frame
    MAT3X4* skinMatrices;
    int instanceCount;
    MAT3X4F* instanceMatrices;
    uint8_t shapeChanged;
    uint8_t shapeSuspended;
    MODEL_PHYSICS_RIGID_BODY* rigidBodies;
    MODEL_PHYSICS_JOINT* joints;
    MODEL_TRIANGLE_LIST_ENTRY* triangleListEntries;
    MODEL_MESH* meshes;
    MODEL_MODEL_MATERIAL* materials;
    MODEL_TEXTURE* textures;
    int texturesOwned;
    MAT3X4** skinMatrixTable;  // by frame
    MODEL_MESH_COPY meshCopies[4];
    MODEL_INFO_BLOCK* info;
    int animAttachCount;
    int animSlotCount;
    MODEL_ANIM_ATTACH* animAttaches;
    MODEL_ANIM_BINDING** animFrameTable;  // frames x slots
    uint8_t animStateFlag;
    // Draw settings.
    uint8_t premultipliedAlpha;
    int mainPassOff;
    int outlineOff;
    int outlineOffUserShader;
    int zEnable;
    int zWriteEnable;
    int zFunc;
    int depthBias;
    uint8_t wireframe;
    int maxAnisotropy;
    MODEL_PHYSICS_WORLD physicsWorld;
    // Bit 0 of the first byte: the whole model changed.
    uint8_t* changeBits;
    int changeBitsSize;
    // The model's own draw state, the parent of its top-level frames.
    MODEL_DRAW_STATE drawState;
    uint8_t loaderFields[440];  // the loader's fields not named here
};

// The sizes the model data has in the 32-bit build, which the loader's layout assumes.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MAT3X4) == 96);
static_assert(sizeof(MODEL_BASE_NORMAL) == 36);
static_assert(sizeof(MODEL_BASE_SHAPE_ENTRY) == 16);
static_assert(sizeof(MODEL_BASE_EXTRA_ENTRY) == 60);
static_assert(sizeof(MODEL_TRIANGLE_LIST_POSITION) == 16);
static_assert(sizeof(MODEL_ANIM_BINDING) == 180);
static_assert(sizeof(MODEL_TRIANGLE_LIST_ENTRY) == 24);
static_assert(sizeof(MODEL_BASE_REC) == 1184);
static_assert(sizeof(MODEL_REC) == 792);
static_assert(sizeof(MODEL_FRAME) == 696);
static_assert(sizeof(MODEL_MESH) == 204);
static_assert(sizeof(MODEL_BASE_MESH) == 128);
static_assert(sizeof(MODEL_MATERIAL) == 592);
static_assert(sizeof(MODEL_TRIANGLE_LIST) == 312);
static_assert(sizeof(MODEL_TEXTURE) == 116);
#endif

}  // namespace MxLib
