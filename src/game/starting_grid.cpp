// The computer riders' roster, the bike-name aliases and the starting grid.
#include "game/race_control.h"

#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Holds the table of computer riders and works out where a bike stands at the start. Each row
// gives a number, a riding style, a bike and the body, head, bike and wheel images, with nullptr
// where the row names no image. The rows run in number order from 20, so row i carries number 20 +
// i. The bikes use short names, some of which alias_bike_name maps to a dated model.
// starting_grid_place turns a slot into x, z and a heading, the values place_bike_on_ground needs
// to set a rider down clear of the terrain.
const robot robot_roster[roster_size] = {
    {"20", "charger", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "charger", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "charger", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "charger", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
    {"24", "charger", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "charger", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "charger", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "charger", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
    {"28", "charger", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "charger", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "charger", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "charger", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
    {"32", "charger", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "charger", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "charger", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "charger", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
    {"36", "charger", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "charger", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "charger", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "charger", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "steady", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "steady", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "steady", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "steady", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "steady", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "steady", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "steady", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "steady", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "steady", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "steady", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "steady", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "steady", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "steady", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "steady", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "steady", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "steady", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "steady", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "steady", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "steady", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "steady", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "charger", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "charger", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "charger", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "charger", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "charger", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "charger", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "charger", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "charger", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "charger", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "charger", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "charger", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "charger", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "charger", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "charger", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "charger", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "charger", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "charger", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "charger", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "charger", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "charger", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "sharp", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"81", "sharp", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"82", "sharp", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"83", "sharp", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"84", "sharp", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"85", "sharp", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"86", "sharp", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"87", "sharp", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"88", "sharp", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"89", "sharp", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"90", "sharp", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "sharp", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "sharp", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "sharp", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "sharp", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "sharp", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"96", "sharp", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"97", "sharp", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"98", "sharp", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"99", "sharp", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
};

// One entry per roster row. Static storage starts it at all zeros, so it holds no order of
// distinct rows until it is filled.
int32_t roster_order[roster_size];

// Returns either a string with static lifetime or the very pointer passed in, so the result must
// not be freed and, for a name without an alias, lives only as long as the argument.
const char *alias_bike_name(const char *name)
{
    static const char *const aliases[][2] = {
        {"crf250", "crf250(2008)"},
        {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"},
    };
    // Whole names are compared, case included: "yz250f" becomes "yz250f(2008)", while
    // "yz250f_se(2006)" passes through. Dated names match no alias, so applying the function twice
    // changes nothing more. A null name comes back as null.
    for (const auto &alias : aliases)
        if (name && strcmp(name, alias[0]) == 0)
            return alias[1];
    return name;
}

// The slot must not be negative, since it picks the gate by remainder. No height is returned,
// because place_bike_on_ground finds its own.
grid_place starting_grid_place(int32_t slot)
{
    if (start_gate_count > 0) {
        // Slots fill the gates from first to last and then start another row behind them. With 20
        // gates, slot 45 gets gate 5 in row 2.
        int32_t gate = slot % start_gate_count, row = slot / start_gate_count;
        float a = start_gate_angles[gate];
        // Rows are 10 units apart, and the extra 0.0625 keeps even the first row 0.625 units off
        // the gate. Row 2 stands 20.625 units back.
        float back = 10.0f * ((float)row + 0.0625f);
        // The offset follows the gate's own angle, in radians, so rows stay in line behind a
        // turned gate. At angle 0 it is all along z. The same angle becomes the bike's heading.
        return grid_place{start_gate_positions[gate][0] + back * std::sin(a),
                          start_gate_positions[gate][2] + back * std::cos(a), a};
    }
    // A track without start gates lines the riders up from the middle of the terrain, or from the
    // origin when there is no terrain.
    float half = track_terrain ? track_terrain->world_width / 2 : 0.0f;
    // Slots stand 5 units apart along x. On a world 1000 wide, slot 3 gets x 515 and z 500.
    return grid_place{5.0f * (float)slot + half, half, 0.0f};
}

// Looks up a first height from the terrain, then raises the bike until it touches nothing.
// contact_group must already exist, so create_world has to have run. The heading is a turn about
// the vertical axis.
void place_bike_on_ground(rider *r, float x, float z, float heading)
{
    const terrain *t = track_terrain;
    // Without usable height data the search for a free height starts at 0.
    float y = 0;
    if (t && t->heights && t->samples > 0 && t->cell_size > 0) {
        // Clamped before truncation: a place off the terrain must not overflow the index.
        auto sample = [t](float v) {
            float f = v / t->cell_size;
            // The last valid index is one below the sample count: with 257 samples and a cell size
            // of 1, a coordinate of 300 gives 256.
            float last = (float)(t->samples - 1);
            // A negative coordinate gives 0, and so does a NaN, because it fails the comparison.
            return f >= 0 ? (int32_t)std::min(f, last) : 0;
        };
        int32_t i = sample(x), j = sample(z);
        // Heights are stored row by row, with z choosing the row. This takes one sample without
        // blending its neighbours, so the ground under the wheels may be higher; the loop below
        // makes up for that. The index is computed in size_t so that a large grid does not
        // overflow 32 bits.
        y = t->heights[(size_t)j * (size_t)t->samples + (size_t)i];
    }
    for (;;) {
        // Each try starts again from the reset pose, because the full turn and the full position
        // are applied anew. Without the reset they would pile up on those of the try before.
        reset_bike_pose(r);
        orient_bike(r, 0, 1, 0, heading);
        translate_bike(r, x, y, z);
        int touching = collide_rider_with_terrain(r);
        // Testing for contact can leave contact joints in the group. They are removed before the
        // result is looked at, so the last try leaves none behind either and the next simulation
        // step does not act on them.
        dJointGroupEmpty(contact_group);
        if (!touching)
            break;
        // Steps of a quarter unit: a bike that touches at 12 and 12.25 and is free at 12.5 stays
        // at 12.5, so it can start slightly above the ground.
        y += 0.25f;
    }
}
