#pragma once
// A model's physics: its rigid bodies and joints, and the world that holds them, made by the
// physics library. Released here; nothing in this system makes them.

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btCollisionShape;
class btRigidBody;
class btMotionState;
class btTypedConstraint;

namespace MxLib {

// The usual world set-up: the four objects the dynamics world is made from, the world, and the
// shape of the one static ground body made with it. The world owns its constraints and
// collision objects (and a rigid body its motion state) but neither its four companions nor any
// shape; the ground's shape has no other owner, so it is kept here. Released in the reverse
// order of making: the shape, the world, the solver, the broad phase, the dispatcher, the
// configuration.
struct MODEL_PHYSICS_WORLD {
    btCollisionConfiguration* collisionConfiguration;
    btDispatcher* dispatcher;
    btBroadphaseInterface* broadphase;
    btConstraintSolver* solver;
    btDynamicsWorld* dynamicsWorld;
    btCollisionShape* groundShape;
};

struct MODEL_PHYSICS_RIGID_BODY {
    int mode;  // 0: the body is driven by the physics
    btRigidBody* body;
    // Forgotten with the body: its motion state belongs to the body, its shape to the model base.
    btMotionState* motionState;
    btCollisionShape* shape;
};

struct MODEL_PHYSICS_JOINT {
    int mode;                       // 0: the joint belongs to the physics
    btTypedConstraint* constraint;  // owned by the world
};

// The bodies whose mode is 0 deleted, the joints' constraints forgotten, then the world;
// returns 0.
int MV1_PhysicsEntriesRelease(MODEL_PHYSICS_RIGID_BODY* bodies, int bodyCount, MODEL_PHYSICS_JOINT* joints,
                              int jointCount, MODEL_PHYSICS_WORLD* world);
// -1 without a dynamics world.
int MV1_PhysicsWorldRelease(MODEL_PHYSICS_WORLD* world);

}  // namespace MxLib
