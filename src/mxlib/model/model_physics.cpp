#include "mxlib/model/model_physics.h"

#include <btBulletDynamicsCommon.h>

namespace MxLib {

namespace {

// The world deletes no motion state: a rigid body's goes first, while the body still names it.
void PhysicsObjectDelete(btCollisionObject* object) {
    if (btRigidBody* body = btRigidBody::upcast(object)) {
        delete body->getMotionState();
    }
    delete object;
}

bool PhysicsWorldHolds(btDynamicsWorld* world, btCollisionObject* object) {
    int index = object->getWorldArrayIndex();
    return index >= 0 && index < world->getNumCollisionObjects() && world->getCollisionObjectArray()[index] == object;
}

// A body deleted while its world still lists it, or while a constraint there still joins it,
// would be touched again when the world is released: both are taken out first, the
// constraints (last first) deleted with it.
void PhysicsBodyDetach(btDynamicsWorld* world, btRigidBody* body) {
    for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = world->getConstraint(i);
        if (&constraint->getRigidBodyA() == body || &constraint->getRigidBodyB() == body) {
            world->removeConstraint(constraint);
            delete constraint;
        }
    }
    world->removeRigidBody(body);
}

template <class T>
void PhysicsDelete(T*& object) {
    delete object;
    object = nullptr;
}

}  // namespace

int MV1_PhysicsEntriesRelease(MODEL_PHYSICS_RIGID_BODY* bodies, int bodyCount, MODEL_PHYSICS_JOINT* joints,
                              int jointCount, MODEL_PHYSICS_WORLD* world) {
    btDynamicsWorld* dynamicsWorld = world != nullptr ? world->dynamicsWorld : nullptr;
    for (int i = 0; i < bodyCount; ++i) {
        MODEL_PHYSICS_RIGID_BODY& entry = bodies[i];
        if (entry.mode != 0) continue;
        if (entry.body != nullptr) {
            if (dynamicsWorld != nullptr && PhysicsWorldHolds(dynamicsWorld, entry.body)) {
                PhysicsBodyDetach(dynamicsWorld, entry.body);
            }
            PhysicsObjectDelete(entry.body);
        }
        entry.body = nullptr;
        entry.motionState = nullptr;
        entry.shape = nullptr;
    }
    for (int i = 0; i < jointCount; ++i) {
        if (joints[i].mode == 0) joints[i].constraint = nullptr;
    }
    if (world != nullptr) MV1_PhysicsWorldRelease(world);
    return 0;
}

int MV1_PhysicsWorldRelease(MODEL_PHYSICS_WORLD* world) {
    if (world == nullptr || world->dynamicsWorld == nullptr) return -1;
    btDynamicsWorld* dynamicsWorld = world->dynamicsWorld;
    for (int i = dynamicsWorld->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = dynamicsWorld->getConstraint(i);
        dynamicsWorld->removeConstraint(constraint);
        delete constraint;
    }
    for (int i = dynamicsWorld->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = dynamicsWorld->getCollisionObjectArray()[i];
        dynamicsWorld->removeCollisionObject(object);
        PhysicsObjectDelete(object);
    }
    PhysicsDelete(world->groundShape);
    PhysicsDelete(world->dynamicsWorld);
    PhysicsDelete(world->solver);
    PhysicsDelete(world->broadphase);
    PhysicsDelete(world->dispatcher);
    PhysicsDelete(world->collisionConfiguration);
    return 0;
}

}  // namespace MxLib
