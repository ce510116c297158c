// Bike assembly: masses against the solid-body formulas, joints at rest,
// free fall, the rest pose, fallbacks and the rider record's lifetime.
#include "console_check.h"
#include "sim_fixture.h"

#include "autopilot/autopilot.h"
#include "game/game.h"
#include "sim/contacts.h"

#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using bike_assembly = sim_test::ode_scene;

// The tensor is taken about the centre of mass and in the body's axes, so that measured and
// calculated values can be compared entry by entry.
struct inertia {
    double mass;
    double I[3][3];
};

inertia body_mass(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    inertia out{m.mass, {}};
    // ODE stores a 3 x 3 matrix as rows of four numbers, with padding in the last column, so the
    // row step is 4 and not 3.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out.I[i][j] = m.I[i * 4 + j];
    return out;
}

// Diagonal inertia turned about x by angle: R I R^T.
inertia rotated_about_x(double mass, double ixx, double iyy, double izz, double angle)
{
    double c = cos(angle), s = sin(angle);
    inertia out{mass, {}};
    // A turn about x leaves the x moment alone and mixes the other two. At a quarter turn c is 0
    // and s is 1, so y and z swap and the product term vanishes. With equal y and z moments the
    // angle makes no difference.
    out.I[0][0] = ixx;
    out.I[1][1] = c * c * iyy + s * s * izz;
    out.I[2][2] = s * s * iyy + c * c * izz;
    out.I[1][2] = out.I[2][1] = c * s * (iyy - izz);
    return out;
}

void expect_inertia(const inertia &got, const inertia &want, const char *what)
{
    SCOPED_TRACE(what);
    // The tolerances are absolute and looser than double precision, as the spec values may have
    // been through single precision.
    EXPECT_NEAR(got.mass, want.mass, 1e-5);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(got.I[i][j], want.I[i][j], 1e-5) << "I[" << i << "][" << j << "]";
}

TEST_F(bike_assembly, MassesFollowTheSolidBodyFormulas)
{
    // One full-size bike and one small one, so a formula with a fixed size hidden in it would fail
    // on one of them.
    for (const char *name : {"crf450(2013)", "rs50cr"}) {
        SCOPED_TRACE(name);
        rider *r = create_bike(name, 0, "7", nullptr, nullptr, nullptr, nullptr);
        const bike_spec &s = *find_bike_spec(name);

        // Frame: a box carrying two thirds of the rider.
        double frame_mass = s.bike_mass + s.rider_mass * 2 / 3;
        // A solid box has m (b^2 + c^2) / 12 about its x axis, and likewise with the two other
        // sides for y and z. An angle of 0 leaves the diagonal as it is.
        double a = s.frame_size[0], b = s.frame_size[1], c = s.frame_size[2];
        expect_inertia(body_mass(r->bodies[body_frame]),
                       rotated_about_x(frame_mass, frame_mass * (b * b + c * c) / 12,
                                       frame_mass * (a * a + c * c) / 12,
                                       frame_mass * (a * a + b * b) / 12, 0),
                       "frame");

        // Torso: a 1 ft sphere with the last third.
        double torso_mass = s.rider_mass / 3;
        // A solid sphere has 2/5 m r^2 about any axis, and with a radius of 1 ft the r^2 drops
        // out.
        double sphere = 0.4 * torso_mass;
        expect_inertia(body_mass(r->bodies[body_torso]),
                       rotated_about_x(torso_mass, sphere, sphere, sphere, 0), "torso");

        // Wheels: a hub sphere and a ring of 16 tube spheres about the axle.
        const wheel_spec *wheels[2] = {&s.front_wheel, &s.rear_wheel};
        dBodyID wheel_bodies[2] = {r->bodies[body_front_wheel], r->bodies[body_rear_wheel]};
        for (int w = 0; w < 2; w++) {
            const wheel_spec &ws = *wheels[w];
            double hub = 0.4 * ws.hub_mass * ws.hub_radius * ws.hub_radius;
            double tube = 0.4 * ws.tyre_mass * ws.tube_radius * ws.tube_radius;
            // The axle is the x axis. All the tyre mass lies at the torus radius from it, giving m
            // R^2. About y or z the 16 evenly spaced spheres give half of that, hence ring / 2
            // below, while the spheres' own share, tube, is the same about each axis.
            double ring = ws.tyre_mass * ws.torus_radius * ws.torus_radius;
            expect_inertia(body_mass(wheel_bodies[w]),
                           rotated_about_x(ws.hub_mass + ws.tyre_mass, hub + tube + ring,
                                           hub + tube + ring / 2, hub + tube + ring / 2, 0),
                           w ? "rear wheel" : "front wheel");
        }

        // Fork: two cylinders along z, either side of the centre, turned about x.
        double leg = s.fork_mass / 2, radius = s.fork_leg_spacing / 8;
        double length = 2.0 / 3.0 * s.fork_leg_length, offset = s.fork_leg_spacing / 2;
        // A solid cylinder has m (r^2 / 4 + L^2 / 12) across its length and m r^2 / 2 along it.
        double across = leg * (radius * radius / 4 + length * length / 12);
        double along = leg * radius * radius / 2;
        double fork_angle = atan((s.fork_lower_position[2] - s.fork_upper_position[2]) /
                                 (s.fork_lower_position[1] - s.fork_upper_position[1]));
        // The legs stand off the centre along x, so the parallel-axis term m d^2 is added to the y
        // and z moments but not to the x moment.
        inertia fork = rotated_about_x(s.fork_mass, 2 * across, 2 * (across + leg * offset * offset),
                                       2 * (along + leg * offset * offset), fork_angle);
        expect_inertia(body_mass(r->bodies[body_fork_upper]), fork, "fork upper");
        // The upper and lower halves are each built with the full fork mass and the same shape,
        // which is why the total further down counts fork_mass twice.
        expect_inertia(body_mass(r->bodies[body_fork_lower]), fork, "fork lower");

        // Swingarm: two arm boxes from the pivot to the rear axle.
        double w = s.frame_size[0];
        // The arm's direction comes from the two end points, in the y-z plane. Its length is the
        // distance between them.
        double dy = s.rear_wheel.position[1] - s.swingarm_pivot[1];
        double dz = s.rear_wheel.position[2] - s.swingarm_pivot[2];
        double arm_length = sqrt(dy * dy + dz * dz), arm = s.swingarm_arm_mass;
        // The arms are t by t in section and stand half the frame width either side of the centre,
        // which gives the arm * w * w / 4 terms for y and z.
        double t = w / 4;
        // The boxes lie along z before the turn. A turn by a positive angle about x takes +z
        // towards -y, so the angle needs the minus sign to point the arm along (dy, dz).
        inertia swingarm = rotated_about_x(
            2 * arm, 2 * arm * (t * t + arm_length * arm_length) / 12,
            2 * (arm * (t * t + arm_length * arm_length) / 12 + arm * w * w / 4),
            2 * (arm * (t * t + t * t) / 12 + arm * w * w / 4), -atan(dy / dz));
        expect_inertia(body_mass(r->bodies[body_swingarm]), swingarm, "swingarm");

        double total = frame_mass + torso_mass + s.front_wheel.hub_mass +
                       s.front_wheel.tyre_mass + s.rear_wheel.hub_mass + s.rear_wheel.tyre_mass +
                       2 * s.fork_mass + 2 * arm;
        // The sum of the seven bodies has to match the stored total, so a body left out or counted
        // twice shows up here even if its own inertia is right.
        EXPECT_NEAR(r->total_mass, total, 1e-4);
        destroy_bike(r);
    }
}

// ODE measures these angles and the slider position from the pose in which the joint was attached
// or its axis set. Zero at rest therefore shows that the bodies were in their rest pose at that
// moment.
TEST_F(bike_assembly, JointsReadZeroAtRest)
{
    rider *r = create_bike("kx125", 3, "12", nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_front_axle]), 0, 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_rear_axle]), 0, 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_steering]), 0, 1e-12);
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[joint_fork]), 0, 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_swingarm]), 0, 1e-12);
    EXPECT_NEAR(dJointGetHinge2Angle1(r->joints[joint_rider]), 0, 1e-12);
    // The order of the two bodies matters as well as the pair: swapping them would turn round the
    // sign of the joint's angles and rates.
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_torso]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 1), r->bodies[body_frame]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_fork], 0), r->bodies[body_fork_upper]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_front_axle], 1), r->bodies[body_front_wheel]);
    EXPECT_EQ(dJointGetSliderParam(r->joints[joint_fork], dParamLoStop), -1);
    // The stop is compared with a tolerance because -0.55 has no exact binary form, while the
    // fork's -1 has one.
    EXPECT_NEAR(dJointGetHingeParam(r->joints[joint_swingarm], dParamLoStop), -0.55, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(r->joints[joint_steering], dParamHiStop), M_PI / 4, 1e-12);
    dVector3 anchor;
    dJointGetHinge2Anchor(r->joints[joint_rider], anchor);
    EXPECT_NEAR(anchor[1], 4.5, 1e-6);
    EXPECT_NEAR(anchor[2], -50, 1e-5);
    // ODE keeps the address it is given and writes forces there at each step, so the rider record
    // must not move or be freed while the joint can still be stepped.
    EXPECT_EQ(dJointGetFeedback(r->joints[joint_swingarm]), &r->joint_feedback[joint_swingarm]);
    EXPECT_EQ(r->front_contact.body, r->bodies[body_front_wheel]);
    EXPECT_FLOAT_EQ(r->rear_contact.major_radius, 0.75f);
    // The slot is the second argument of create_bike and is stored unchanged.
    EXPECT_EQ(r->slot, 3);
    destroy_bike(r);
}

TEST_F(bike_assembly, FallsFreelyWithoutChangingShape)
{
    rider *r = create_bike("crf250(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The positions are copied, since dBodyGetPosition returns a pointer into the body, whose
    // values change with each step.
    double start[rider_body_count][3];
    for (int i = 0; i < rider_body_count; i++)
        memcpy(start[i], dBodyGetPosition(r->bodies[i]), sizeof start[i]);
    for (int tick = 0; tick < 128; tick++)
        step();
    // Semi-implicit Euler: g h^2 n (n + 1) / 2 = 32 * 129 / 256 ft.
    double drop = start[body_frame][1] - dBodyGetPosition(r->bodies[body_frame])[1];
    EXPECT_NEAR(drop, 16.125, 1e-6);
    // With no ground and no air drag each body falls by the same amount. A spring or a misplaced
    // joint acting at rest would push some bodies apart and show up here.
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        EXPECT_NEAR(p[0] - start[i][0], 0, 1e-6) << "body " << i;
        EXPECT_NEAR(start[i][1] - p[1], drop, 1e-6) << "body " << i;
        EXPECT_NEAR(p[2] - start[i][2], 0, 1e-6) << "body " << i;
    }
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[joint_fork]), 0, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_swingarm]), 0, 1e-6);
    destroy_bike(r);
}

TEST_F(bike_assembly, RestPoseClearsTheRideAndReattachesTheRider)
{
    rider *r = create_bike("yz450f(2013)", 0, "5", nullptr, nullptr, nullptr, nullptr);
    // The bodies are pulled out of shape and given both kinds of velocity, so a reset that merely
    // moved the bike as a whole would fail.
    for (int i = 0; i < rider_body_count; i++) {
        dBodySetPosition(r->bodies[i], 100 + i, 20, -30);
        dBodySetLinearVel(r->bodies[i], 1, 2, 3);
        dBodySetAngularVel(r->bodies[i], 4, 5, 6);
    }
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, 1.0);
    dBodySetRotation(r->bodies[body_frame], turned);
    // Attaching a joint to two null bodies takes it out of the simulation while the joint itself
    // stays, so the reset has to attach it again.
    dJointAttach(r->joints[joint_rider], nullptr, nullptr); // thrown off in a crash
    int32_t tick = 77;
    // growable_append takes the address of an element, whose size must be the one the list was set
    // up with.
    growable_append(&r->gate_ticks, &tick);
    // From here on the fields get values that differ from their rest values, so a field the reset
    // forgets is caught below.
    r->gates_passed = 1;
    r->gear = 3;
    r->throttle = 1;
    r->crash_countdown = 400;
    r->finished = 1;
    r->personality = 2;
    r->land_damping = 3;
    r->erosion_head = 5;
    r->grip_limit_tick = 9;

    reset_bike_pose(r);
    const bike_spec &s = r->spec;
    // The entries follow the order of the body indices. A change to that order, or a new body,
    // needs the same change here.
    const float *rest[rider_body_count] = {s.frame_position,      s.front_wheel.position,
                                           s.rear_wheel.position, s.fork_upper_position,
                                           s.fork_lower_position, s.swingarm_position,
                                           s.torso_position};
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        const dReal *R = dBodyGetRotation(r->bodies[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(p[k], rest[i][k], 1e-6) << "body " << i;
            EXPECT_EQ(dBodyGetLinearVel(r->bodies[i])[k], 0);
            EXPECT_EQ(dBodyGetAngularVel(r->bodies[i])[k], 0);
            // The saved copy of the positions has to be reset along with the bodies, or it would
            // still describe the scattered pose.
            EXPECT_FLOAT_EQ(r->saved_positions[i][k], rest[i][k]);
        }
        // With rows of four numbers the diagonal of the rotation is at 0, 5 and 10. Three ones on
        // it leave no room for any turn.
        EXPECT_EQ(R[0], 1);
        EXPECT_EQ(R[5], 1);
        EXPECT_EQ(R[10], 1);
    }
    // The joint was detached above, so both of its bodies and their order have to be restored. The
    // zero angle that follows shows that its reference is the rest pose and not the scattered one.
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 0), r->bodies[body_torso]);
    EXPECT_EQ(dJointGetBody(r->joints[joint_rider], 1), r->bodies[body_frame]);
    EXPECT_NEAR(dJointGetHinge2Angle1(r->joints[joint_rider]), 0, 1e-9);
    // The list is emptied while its element size stays in use for the next ride.
    EXPECT_EQ(r->gate_ticks.count, 0);
    EXPECT_EQ(r->gates_passed, 0);
    EXPECT_EQ(r->gear, 0);
    EXPECT_EQ(r->throttle, 0);
    EXPECT_EQ(r->crash_countdown, 0);
    EXPECT_EQ(r->finished, 0);
    EXPECT_EQ(r->personality, 0);
    // This field rests at 1, and the two tick fields below at negative numbers, so clearing the
    // whole record to zero would not be a correct reset.
    EXPECT_EQ(r->land_damping, 1);
    EXPECT_EQ(r->erosion_head, 0);
    EXPECT_EQ(r->grip_limit_tick, -1000000);
    EXPECT_EQ(r->rider_contact_tick, -1);

    // Held together again: a free fall keeps the torso on the frame.
    for (int step = 0; step < 64; step++)
        dWorldStep(ode_world, 1.0 / 128);
    // These pointers are read after the steps. The height between torso and frame must still be
    // the one in the spec.
    const dReal *frame = dBodyGetPosition(r->bodies[body_frame]);
    const dReal *torso = dBodyGetPosition(r->bodies[body_torso]);
    EXPECT_NEAR(torso[1] - frame[1], s.torso_position[1] - s.frame_position[1], 1e-6);
    destroy_bike(r);
}

TEST_F(bike_assembly, DefaultSetupValues)
{
    rider *r = create_bike("crf450(2013)", 0, "99", nullptr, nullptr, nullptr, nullptr);
    // The ratio is the rear sprocket over the front one, 48 / 13, about 3.69.
    EXPECT_FLOAT_EQ(r->final_drive, 48.0f / 13.0f);
    // The default lies halfway between two rates: (376.303 + 913.878) / 2 = 645.09.
    EXPECT_FLOAT_EQ(r->fork_spring, (376.303f + 913.878f) / 2);
    EXPECT_FLOAT_EQ(r->fork_oil_level, 0.416667f);
    EXPECT_FLOAT_EQ(r->shock_preload, 0.01375f);
    EXPECT_EQ(r->fork_compression, 60);
    EXPECT_EQ(r->shock_rebound, 650);
    EXPECT_EQ(r->rider_zdamping, 0.5f);
    EXPECT_EQ(r->max_dab_speed, 30);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)M_PI / 4);
    EXPECT_EQ(r->option_flags, option_air_steering | 4 | option_front_antilock);
    EXPECT_EQ(rider_stop_wheelies(r), 2);
    EXPECT_EQ(r->engine_inertia, 0.0088501f);
    EXPECT_STREQ(r->spec.name, "crf450(2013)");
    // The lists are ready for appending right after creation: their element sizes must match the
    // types that are later stored, and the path already has room for 16 samples while still empty.
    EXPECT_EQ(r->gate_ticks.element_size, (int32_t)sizeof(int32_t));
    EXPECT_EQ(r->path.element_size, (int32_t)sizeof(line_sample));
    EXPECT_EQ(r->path.capacity, 16);
    destroy_bike(r);
}

TEST_F(bike_assembly, UnknownNamesFallBack)
{
    // An unknown name does not always lead to the same bike: rm125x gives cr125, while foo and the
    // empty name give kx250f(2013).
    struct {
        const char *asked;
        const char *given;
    } cases[] = {{"rm125x", "cr125"}, {"foo", "kx250f(2013)"}, {"", "kx250f(2013)"}};
    for (const auto &c : cases) {
        rider *r = create_bike(c.asked, 0, "1", nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(rider_bike_name(r), c.given);
        // The message names both the bike asked for and the one given, so the user can see what
        // was replaced.
        EXPECT_TRUE(console_has(std::string("bike info for '") + c.asked +
                                "' not found using '" + c.given + "' instead"));
        destroy_bike(r);
    }
    // The lookup respects case, so a capital C is enough to miss crf450(2013) and land on the
    // fallback.
    rider *r = create_bike("Crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_bike_name(r), "kx250f(2013)");
    destroy_bike(r);
    // This name is known, so it is kept, and the class and rev limit are those of a 50.
    r = create_bike("rs50rm", 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_bike_name(r), "rs50rm");
    EXPECT_STREQ(rider_bike_class(r), "50");
    EXPECT_EQ(rider_rev_limit(r), 13750);
    destroy_bike(r);
}

TEST_F(bike_assembly, NumberIsCutToSevenCharacters)
{
    // Nine digits are cut to the first seven, and a null number becomes an empty string.
    rider *r = create_bike("kx125", 0, "123456789", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_number(r), "1234567");
    destroy_bike(r);
    r = create_bike("kx125", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_number(r), "");
    destroy_bike(r);
}

TEST_F(bike_assembly, VariantModelNamesFromTheTexture)
{
    // Neither the variant nor the one in the texture's folder exists.
    EXPECT_EQ(load_bike_model("@crf450v2013_frame.qm", "@gfx/crf450-blue-7.png", 1), nullptr);
    EXPECT_EQ(last_console_line(),
              "Warning: Can't load @crf450v2013_frame-blue.qm or @gfx/crf450v2013_frame-blue.qm");
    // This texture has no folder, so there is one name to try and the message has no second part.
    EXPECT_EQ(load_bike_model("@kx125_frame.qm", "@kx125-red-2.png", 1), nullptr);
    EXPECT_EQ(last_console_line(), "Warning: Can't load @kx125_frame-red.qm");
    // Without a hyphen in the texture name there is no variant, and the plain model name is used.
    EXPECT_EQ(load_bike_model("@kx125_frame.qm", "@kx125.png", 1), nullptr);
    EXPECT_EQ(last_console_line(), "Warning: Can't load @kx125_frame.qm");
    int32_t before = console_next;
    // With a last argument of 0 a missing model is not reported, so the console position must not
    // move.
    EXPECT_EQ(load_bike_model("@rider_plate.qm", "@rider_body.png", 0), nullptr);
    EXPECT_EQ(console_next, before);
}

TEST_F(bike_assembly, OutsideTextureNamesMustBeGameData)
{
    // A name must begin with @ and stay below the data folder. Parent steps, absolute paths and
    // drive letters are refused even behind an @, and so are names without it.
    for (const char *name : {"@../secret.png", "@/etc/passwd", "/etc/passwd", "plain.png",
                             "@a/../../b.png", "@c:/x.png", ""})
        EXPECT_FALSE(is_indexed_data_name(name)) << name;
    EXPECT_FALSE(is_indexed_data_name(nullptr));
    // A refused texture does not stop the bike from being created. It leaves a warning and
    // create_bike still returns a rider to destroy.
    rider *r = create_bike("kx125", 0, "1", "@../../home/x.png", nullptr, nullptr, nullptr);
    EXPECT_TRUE(console_has("Warning: Can't load @../../home/x.png"));
    destroy_bike(r);

    kr_test::temp_dir data;
    data.write("gfx/kx125-blue-1.png", "x");
    // The file is stored with .gz at the end but is asked for without it below, as the index also
    // knows compressed files by their plain name.
    data.write("packed.png.gz", "x");
    setenv("KR_HOME", data.path().c_str(), 1);
    // The index remembers an earlier scan, so it has to be dropped after KR_HOME changes or the
    // new files would not be found.
    reset_file_index_for_tests();
    EXPECT_TRUE(is_indexed_data_name("@gfx/kx125-blue-1.png"));
    EXPECT_TRUE(is_indexed_data_name("@packed.png"));
    EXPECT_FALSE(is_indexed_data_name("@gfx/kx125-red-1.png"));
    EXPECT_FALSE(is_indexed_data_name("gfx/kx125-blue-1.png"));
    // The path would lead to a file that exists, yet the parent step alone is enough to refuse it.
    EXPECT_FALSE(is_indexed_data_name("@gfx/../gfx/kx125-blue-1.png"));
    // The variable goes first and the index after it, so that later tests do not look into the
    // temporary folder.
    unsetenv("KR_HOME");
    reset_file_index_for_tests();
}

TEST_F(bike_assembly, AFullGridComesAndGoesRepeatedly)
{
    static const char *const names[] = {"crf450(2013)", "125sx", "rs50yz", "nothing"};
    // The second round needs the slots, bodies and joints that the first one gave back, so
    // anything destroy_bike leaves behind can show up there.
    for (int round = 0; round < 2; round++) {
        rider *grid[rider_slot_count];
        for (int slot = 0; slot < rider_slot_count; slot++)
            grid[slot] = create_bike(names[slot % 4], slot, "42", nullptr, nullptr, nullptr,
                                     nullptr);
        // One step with all the bikes present makes ODE go through each body and joint before they
        // are taken away one by one.
        dWorldStep(ode_world, 1.0 / 128);
        for (int slot = 0; slot < rider_slot_count; slot++) {
            EXPECT_EQ(grid[slot]->slot, slot);
            destroy_bike(grid[slot]);
        }
    }
}

} // namespace
