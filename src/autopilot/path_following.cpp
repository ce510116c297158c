// Path following: where a computer rider is along its path.
#include "autopilot/autopilot.h"

#include "sim/sim.h"

float nearest_path_index(const rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *R = dBodyGetRotation(frame);
    // Forward is the body's -z axis.
    double fx = -R[2], fy = -R[6], fz = -R[10];
    const line_sample *path = (const line_sample *)r->path.data;
    auto ahead = [&](int32_t i) {
        return ((double)path[i].x - p[0]) * fx + ((double)path[i].y - p[1]) * fy + ((double)path[i].z - p[2]) * fz;
    };
    int32_t start = r->path_index < r->path.count ? r->path_index : r->path.count;
    int32_t i = start - 1;
    double a = 0, after = -1;
    for (; i >= 0; i--) {
        a = ahead(i);
        if (a < 0)
            break;
        after = a;
    }
    // Every point before the aim is ahead: the rider has not reached the path.
    if (i < 0)
        return 0.0f;
    if (after > 0) {
        double t = -a / (after - a);
        return (float)(i + 1) + (float)(t < 0 ? 0 : (t > 1 ? 1 : t));
    }
    return (float)(i + 1);
}
