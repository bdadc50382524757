#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "mxlib/model/model_physics.h"

namespace {

using namespace MxLib;
using PhysicsLog = std::vector<std::string>;

// Each object of the library's own kinds, told apart by the name it writes when deleted.
template <class Base>
class PhysicsRecorded : public Base {
public:
    template <class... Args>
    PhysicsRecorded(PhysicsLog* log, std::string name, Args&&... args)
        : Base(std::forward<Args>(args)...), log_(log), name_(std::move(name)) {}
    ~PhysicsRecorded() override { log_->push_back(name_); }

private:
    PhysicsLog* log_;
    std::string name_;
};

// A world made as a model's would be: the four companions, the world, a static ground body on
// its own shape; three moving bodies with motion states, a plain collision object and two
// constraints, all stepped a few times so the world holds contacts and pairs.
struct PhysicsScene {
    PhysicsLog log;
    MODEL_PHYSICS_WORLD world{};
    // The model base's shape of the moving bodies: nothing in the release deletes it.
    std::unique_ptr<btSphereShape> sphere = std::make_unique<btSphereShape>(0.5f);
    btRigidBody* bodies[3]{};
    btTypedConstraint* constraints[2]{};

    PhysicsScene() {
        world.collisionConfiguration = new PhysicsRecorded<btDefaultCollisionConfiguration>(&log, "configuration");
        world.dispatcher = new PhysicsRecorded<btCollisionDispatcher>(&log, "dispatcher", world.collisionConfiguration);
        world.broadphase = new PhysicsRecorded<btDbvtBroadphase>(&log, "broadphase");
        world.solver = new PhysicsRecorded<btSequentialImpulseConstraintSolver>(&log, "solver");
        auto* dynamics = new PhysicsRecorded<btDiscreteDynamicsWorld>(&log, "world", world.dispatcher, world.broadphase,
                                                                      world.solver, world.collisionConfiguration);
        world.dynamicsWorld = dynamics;
        dynamics->setGravity(btVector3(0, -10, 0));
        world.groundShape = new PhysicsRecorded<btStaticPlaneShape>(&log, "ground shape", btVector3(0, 1, 0), 0.0f);
        AddBody("ground", 0.0f, world.groundShape, btVector3(0, 0, 0));
        for (int i = 0; i < 3; ++i) {
            bodies[i] =
                AddBody("body" + std::to_string(i), 1.0f, sphere.get(), btVector3(0.2f * i, 0.4f + 0.9f * i, 0));
        }
        auto* plain = new PhysicsRecorded<btCollisionObject>(&log, "object");
        plain->setCollisionShape(sphere.get());
        dynamics->addCollisionObject(plain);
        constraints[0] = new PhysicsRecorded<btPoint2PointConstraint>(&log, "constraint0", *bodies[0], *bodies[1],
                                                                      btVector3(0, 0.45f, 0), btVector3(0, -0.45f, 0));
        constraints[1] =
            new PhysicsRecorded<btHingeConstraint>(&log, "constraint1", *bodies[1], *bodies[2], btVector3(0, 0.45f, 0),
                                                   btVector3(0, -0.45f, 0), btVector3(0, 0, 1), btVector3(0, 0, 1));
        for (btTypedConstraint* constraint : constraints) dynamics->addConstraint(constraint, true);
        for (int step = 0; step < 10; ++step) dynamics->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }

    btRigidBody* AddBody(const std::string& name, float mass, btCollisionShape* shape, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
        auto* motion = new PhysicsRecorded<btDefaultMotionState>(&log, name + " motion",
                                                                 btTransform(btQuaternion::getIdentity(), at));
        auto* body = new PhysicsRecorded<btRigidBody>(
            &log, name, btRigidBody::btRigidBodyConstructionInfo(mass, motion, shape, inertia));
        world.dynamicsWorld->addRigidBody(body);
        return body;
    }
};

void PhysicsExpectWorldCleared(const MODEL_PHYSICS_WORLD& world) {
    EXPECT_EQ(world.collisionConfiguration, nullptr);
    EXPECT_EQ(world.dispatcher, nullptr);
    EXPECT_EQ(world.broadphase, nullptr);
    EXPECT_EQ(world.solver, nullptr);
    EXPECT_EQ(world.dynamicsWorld, nullptr);
    EXPECT_EQ(world.groundShape, nullptr);
}

TEST(ModelPhysics, WorldReleaseDeletesLastFirstThenTheWorldAndItsCompanions) {
    PhysicsScene scene;
    EXPECT_EQ(MV1_PhysicsWorldRelease(&scene.world), 0);
    const PhysicsLog expected = {
        "constraint1",   "constraint0",  //
        "object",                        // the plain object has no motion state
        "body2 motion",  "body2",       "body1 motion", "body1",      "body0 motion", "body0",
        "ground motion", "ground",  //
        "ground shape",  "world",       "solver",       "broadphase", "dispatcher",   "configuration",
    };
    EXPECT_EQ(scene.log, expected);
    PhysicsExpectWorldCleared(scene.world);
}

TEST(ModelPhysics, WorldReleaseWithoutDynamicsWorldTouchesNothing) {
    EXPECT_EQ(MV1_PhysicsWorldRelease(nullptr), -1);
    MODEL_PHYSICS_WORLD empty{};
    EXPECT_EQ(MV1_PhysicsWorldRelease(&empty), -1);

    PhysicsLog log;
    btDefaultCollisionConfiguration configuration;
    btDbvtBroadphase broadphase;
    PhysicsRecorded<btSphereShape> shape(&log, "shape", 1.0f);
    MODEL_PHYSICS_WORLD partial{};
    partial.collisionConfiguration = &configuration;
    partial.broadphase = &broadphase;
    partial.groundShape = &shape;
    EXPECT_EQ(MV1_PhysicsWorldRelease(&partial), -1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(partial.collisionConfiguration, &configuration);
    EXPECT_EQ(partial.broadphase, &broadphase);
    EXPECT_EQ(partial.groundShape, &shape);
}

TEST(ModelPhysics, EntriesReleaseDeletesPhysicsBodiesForgetsJointsThenReleasesTheWorld) {
    PhysicsScene scene;
    // A body of the model that is in no world (not yet added, or taken out).
    auto* loneMotion = new PhysicsRecorded<btDefaultMotionState>(&scene.log, "lone motion");
    auto* lone = new PhysicsRecorded<btRigidBody>(
        &scene.log, "lone", btRigidBody::btRigidBodyConstructionInfo(1.0f, loneMotion, scene.sphere.get()));

    btCollisionShape* shape = scene.sphere.get();
    MODEL_PHYSICS_RIGID_BODY bodies[] = {
        {0, scene.bodies[0], scene.bodies[0]->getMotionState(), shape},  // in the world, two constraints on it
        {1, scene.bodies[1], scene.bodies[1]->getMotionState(), shape},  // not the physics': left alone
        {0, nullptr, scene.bodies[2]->getMotionState(), shape},          // no body: only forgotten
        {0, lone, loneMotion, shape},
    };
    const MODEL_PHYSICS_RIGID_BODY keptBody = bodies[1];
    MODEL_PHYSICS_JOINT joints[] = {{0, scene.constraints[0]}, {3, scene.constraints[1]}};

    EXPECT_EQ(MV1_PhysicsEntriesRelease(bodies, 4, joints, 2, &scene.world), 0);

    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bodies[i].mode, 0);
        EXPECT_EQ(bodies[i].body, nullptr);
        EXPECT_EQ(bodies[i].motionState, nullptr);
        EXPECT_EQ(bodies[i].shape, nullptr);
    }
    EXPECT_EQ(bodies[1].mode, keptBody.mode);
    EXPECT_EQ(bodies[1].body, keptBody.body);
    EXPECT_EQ(bodies[1].motionState, keptBody.motionState);
    EXPECT_EQ(bodies[1].shape, keptBody.shape);
    EXPECT_EQ(joints[0].constraint, nullptr);
    EXPECT_EQ(joints[1].mode, 3);
    EXPECT_EQ(joints[1].constraint, scene.constraints[1]);

    // body0 leaves the world with the one constraint joining it before it is deleted; the
    // world's release then finds neither. The world fills the gap with its last object, so
    // it then holds ground, object, body1, body2.
    const PhysicsLog expected = {
        "constraint0",  "body0 motion", "body0",  //
        "lone motion",  "lone",                   //
        "constraint1",                            //
        "body2 motion", "body2",        "body1 motion", "body1",      "object",     "ground motion", "ground",
        "ground shape", "world",        "solver",       "broadphase", "dispatcher", "configuration",
    };
    EXPECT_EQ(scene.log, expected);
    PhysicsExpectWorldCleared(scene.world);
}

TEST(ModelPhysics, EntriesReleaseWithoutWorld) {
    PhysicsLog log;
    btSphereShape shape(1.0f);
    auto* motion = new PhysicsRecorded<btDefaultMotionState>(&log, "motion");
    auto* body =
        new PhysicsRecorded<btRigidBody>(&log, "body", btRigidBody::btRigidBodyConstructionInfo(1.0f, motion, &shape));
    // In no world: the release forgets it and leaves it to its owner.
    btPoint2PointConstraint constraint(*body, btVector3(0, 0, 0));
    MODEL_PHYSICS_RIGID_BODY entry{0, body, motion, &shape};
    MODEL_PHYSICS_JOINT joint{0, &constraint};
    EXPECT_EQ(MV1_PhysicsEntriesRelease(&entry, 1, &joint, 1, nullptr), 0);
    EXPECT_EQ(log, (PhysicsLog{"motion", "body"}));
    EXPECT_EQ(entry.body, nullptr);
    EXPECT_EQ(joint.constraint, nullptr);
    EXPECT_EQ(MV1_PhysicsEntriesRelease(nullptr, 0, nullptr, 0, nullptr), 0);
}

}  // namespace
