#pragma once
// A model's physics: its rigid bodies and joints, and the world that holds them, made by the
// physics library. Released here; nothing in this system makes them.

namespace MxLib {

struct MODEL_PHYSICS_WORLD {
    // 0-3: the world's companion objects (collision configuration, dispatcher, broad phase,
    // solver); 4: the dynamics world; 5: one more object the world uses.
    void* objects[6];
};

struct MODEL_PHYSICS_RIGID_BODY {
    int mode;  // 0: the body is driven by the physics
    void* body;
    void* related[2];  // cleared with the body
};

struct MODEL_PHYSICS_JOINT {
    int mode;  // 0: the joint belongs to the physics
    void* constraint;
};

// The bodies whose mode is 0 deleted, the joints' constraints forgotten, then the world.
int MV1_PhysicsEntriesRelease(MODEL_PHYSICS_RIGID_BODY* bodies, int bodyCount, MODEL_PHYSICS_JOINT* joints,
                              int jointCount, MODEL_PHYSICS_WORLD* world);
// -1 without a dynamics world.
int MV1_PhysicsWorldRelease(MODEL_PHYSICS_WORLD* world);

}  // namespace MxLib
