// Frame timing of the main loop: real time measured each pass becomes a
// number of fixed ticks, and each tick gets its moment in real time so that
// input events land on the tick during which they happened.
#pragma once

#include <cstdint>

/// Times in clock seconds. All start at 0; `last_time` is set to the clock
/// when the main loop starts.
struct frame_timing {
    double last_time = 0;   // clock at the previous pass
    double sim_target = 0;  // simulation asked for so far
    double sim_time = 0;    // simulation done so far (whole ticks)
};

/// What paces the frame step this pass.
struct frame_pacing {
    double lock_fps = 0;  // locked frame rate; 0 or less = off
    int32_t warp = 0;     // 100 ticks per frame
    int32_t connected = 0;
    int32_t server_tick = 0;  // the server's clock (connected only)
    int32_t race_tick = 0;
    int32_t start_tick = 0;
};

/// The clock the step reads and sleeps on; tests give a fake one.
struct frame_clock {
    double (*read)(void *context);
    void (*sleep)(void *context, double seconds);
    void *context;
};

/// The platform clock.
extern const frame_clock platform_frame_clock;

/// Passes counted by elapsed time: bucket b is the first with elapsed
/// below 2^b ticks, else 7.
extern int32_t frame_time_histogram[8];
/// Smallest and largest frame step seen (start at 1 s and 0).
extern double min_frame_time;
extern double max_frame_time;

/// Start a new span for the extremes (1 s and 0 again); the overlay does so
/// each time it has shown them.
void reset_frame_time_extremes();

/// Histogram bucket of one pass's elapsed time.
int frame_time_bucket(double elapsed);

/// Catch-up factor applied to the step while connected: faster when the
/// server is ahead, slower when it is behind.
double server_catch_up_factor(int32_t server_tick, int32_t race_tick, int32_t start_tick);

/// One frame step: measure, pace (lock rate, warp, or at least one tick,
/// capped at 0.125 s), stretch to the server and add to `sim_target` and
/// `game_clock`. Returns the step in seconds; `now` gets the last reading.
double frame_step(frame_timing *timing, const frame_pacing *pacing, const frame_clock *clock,
                  double *now);

/// Starts the next tick when the simulation is behind the target: advances
/// `sim_time` by one tick and gives the tick's moment in real time.
int begin_tick(frame_timing *timing, double now, double *moment);

/// Which input events a tick at `moment` takes: 1 with the stamp limit in
/// `seconds`/`microseconds` while the moment lies before `now`; 0 when it
/// has reached now and every queued event is due.
int tick_event_limit(double moment, double now, int32_t *seconds, int32_t *microseconds);
