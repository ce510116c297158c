// Moving a whole bike: all seven bodies together, so the joints stay consistent.
#include "sim/sim.h"

void translate_bike(rider *r, float dx, float dy, float dz)
{
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}
