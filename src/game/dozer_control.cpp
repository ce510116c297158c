// The bulldozer in play: made and removed from the console, driven by the
// player's controls in view 1, gone with every race restart.
#include "game/dozer_control.h"

#include "game/game.h"
#include "game/main_state.h"

#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <ode/ode.h>

namespace {

// Wheel spin (rad/s) at full throttle, and turn at full steer.
constexpr float full_speed = 10.0f;
constexpr float full_turn = 2.0f;
// Blade tilt per second at full lean.
constexpr float full_blade_rate = 0.5f;
// The wheels meet the ground as spheres of this radius.
constexpr float wheel_radius = 1.0f;
constexpr float lift_step = 0.25f;
// Far more lifts than the tallest terrain needs: a bulldozer that still
// touches after them is left where it is.
constexpr int32_t max_lifts = 100000;
constexpr int32_t blade_mode_count = 4;

const char *const blade_mode_names[blade_mode_count] = {"Blade: dig and push", "Blade: dig", "Blade: fill",
                                                        "Blade: smooth"};

// The shift control of the last tick: the mode changes once per press.
int32_t last_shift;

bool any_wheel_in_ground(const dozer *d)
{
    for (dBodyID wheel : d->wheels) {
        const dReal *p = dBodyGetPosition(wheel);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        float point[3], normal[3], depth;
        if (sphere_terrain_hit(track_terrain, centre, wheel_radius, point, normal, &depth))
            return true;
    }
    return false;
}

// On the ground at (x, z), raised until no wheel starts in it.
void place_dozer(dozer *d, float x, float z)
{
    translate_dozer(d, x, terrain_height(track_terrain, x, z), z);
    for (int32_t k = 0; k < max_lifts && any_wheel_in_ground(d); k++)
        translate_dozer(d, 0, lift_step, 0);
}

} // namespace

void remove_dozer()
{
    if (!dozer_vehicle)
        return;
    destroy_dozer(dozer_vehicle);
    dozer_vehicle = nullptr;
}

int toggle_dozer(const char *, const char *)
{
    if (net_socket != -1) {
        console_print("Not while connected");
        return 1;
    }
    if (dozer_vehicle) {
        remove_dozer();
        run.view_mode = view_rider;
        console_print("Bulldozer OFF");
        return 1;
    }
    if (!track_dir || !track_terrain || !track_terrain->heights)
        return 1;
    dozer *d = create_dozer();
    if (!d)
        return 1;
    float x = free_camera_position[0], z = free_camera_position[2];
    rider *watched = viewed_slot >= 0 && viewed_slot < rider_slot_count ? riders[viewed_slot] : nullptr;
    if (watched) {
        const dReal *p = dBodyGetPosition(rider_frame_body(watched));
        x = (float)p[0];
        z = (float)p[2];
    }
    place_dozer(d, x, z);
    dozer_vehicle = d;
    last_shift = 0;
    run.view_mode = view_dozer;
    console_print("Bulldozer ON");
    return 1;
}

void drive_dozer_with_controls(dozer *d, const controls *c)
{
    set_dozer_turn(d, full_turn * c->steer);
    drive_dozer(d, full_speed * (c->throttle - c->back_up));
    // Without lean the blade stays where the player left it.
    set_dozer_blade_target(d, d->blade_tilt);
    set_dozer_blade_rate(d, full_blade_rate * c->lean);
    const int32_t shift = c->shift > 0.5f ? 1 : (c->shift < -0.5f ? -1 : 0);
    if (shift != 0 && shift != last_shift) {
        int32_t mode = d->blade_mode >= 0 && d->blade_mode < blade_mode_count ? d->blade_mode : 0;
        mode = (mode + shift + blade_mode_count) % blade_mode_count;
        set_dozer_blade_mode(d, mode);
        console_print(blade_mode_names[mode]);
    }
    last_shift = shift;
}
