// Frame timing: elapsed real time to fixed ticks.
#include "game/frame_timing.h"

#include "game/game.h"

#include <algorithm>
#include <cmath>

// Turns elapsed clock time into a count of fixed simulation ticks. frame_step measures the time
// since last_time, waits or picks a step, scales it while connected and adds it to sim_target. A
// caller then repeats begin_tick until it returns 0, each success bringing sim_time one tick
// nearer the target, and tick_event_limit turns that tick's moment into a stamp for taking input.
// last_time must hold a clock reading before the first step.
int32_t frame_time_histogram[8];
double min_frame_time = 1.0;
double max_frame_time = 0.0;

namespace {

// A long stall must not make the simulation run hundreds of ticks at once.
constexpr double max_frame_step = 0.125;

double read_platform_clock(void *)
{
    int32_t seconds, microseconds;
    get_clock_time(&seconds, &microseconds);
    return seconds + microseconds * 1e-6;
}

void sleep_platform_clock(void *, double seconds)
{
    // Rounded up so that a wait under a microsecond does not become zero and make the caller's
    // loop spin.
    int64_t microseconds = (int64_t)std::ceil(seconds * 1e6);
    sleep_for((int32_t)(microseconds / 1000000), (int32_t)(microseconds % 1000000));
}

} // namespace

const frame_clock platform_frame_clock = {read_platform_clock, sleep_platform_clock, nullptr};

void reset_frame_time_extremes()
{
    min_frame_time = 1.0;
    max_frame_time = 0.0;
}

int frame_time_bucket(double elapsed)
{
    // Three ticks of elapsed time fail the limits 1 and 2 and pass 4, giving bucket 2; exactly one
    // tick gives bucket 1.
    for (int b = 0; b < 7; b++)
        if (elapsed < (double)(1 << b) * tick_length)
            return b;
    return 7;
}

double server_catch_up_factor(int32_t server_tick, int32_t race_tick, int32_t start_tick)
{
    // A server one tick ahead counts as level: d is 0 and the factor 1.
    double d = (double)(server_tick - race_tick - 1) * tick_length;
    if (d >= 0) {
        if (race_tick < start_tick)
            return 1.0 + 3.0 * std::clamp(d, 0.0, 1.0);
        return 1.0 + 0.125 * std::clamp(8.0 * d, 0.0, 1.0);
    }
    // Half a second behind gives 0.75; from one second on it stays at 0.5.
    return 0.5 + 0.5 * std::clamp(d + 1.0, 0.0, 1.0);
}

double frame_step(frame_timing *timing, const frame_pacing *pacing, const frame_clock *clock,
                  double *now_out)
{
    double now = clock->read(clock->context);
    double elapsed = now - timing->last_time;
    // Counted before any sleep, so pacing waits are left out.
    frame_time_histogram[frame_time_bucket(elapsed)]++;

    double step;
    for (;;) {
        if (!pacing->connected && pacing->lock_fps > 0) {
            double frame = 1.0 / pacing->lock_fps;
            if (elapsed < frame) {
                clock->sleep(clock->context, frame - elapsed);
                now = clock->read(clock->context);
            }
            // The step is the locked length even when the pass took longer.
            step = frame;
            break;
        }
        if (!pacing->connected && pacing->warp) {
            step = 100 * tick_length;
            break;
        }
        if (elapsed >= tick_length) {
            step = std::min(elapsed, max_frame_step);
            break;
        }
        // Less than a tick has passed: sleep instead of spinning.
        clock->sleep(clock->context, tick_length - elapsed);
        now = clock->read(clock->context);
        elapsed = now - timing->last_time;
    }

    // Taken before the server factor, so the extremes show the unstretched step.
    min_frame_time = std::min(min_frame_time, step);
    max_frame_time = std::max(max_frame_time, step);
    if (pacing->connected)
        step *= server_catch_up_factor(pacing->server_tick, pacing->race_tick, pacing->start_tick);

    timing->sim_target += step;
    game_clock += step;
    timing->last_time = now;
    *now_out = now;
    return step;
}

int begin_tick(frame_timing *timing, double now, double *moment)
{
    if (!(timing->sim_time < timing->sim_target))
        return 0;
    // Advanced first, so the moment is the tick's end. It can lie past now by less than a tick.
    timing->sim_time += tick_length;
    *moment = now - (timing->sim_target - timing->sim_time);
    return 1;
}

int tick_event_limit(double moment, double now, int32_t *seconds, int32_t *microseconds)
{
    if (!(moment < now))
        return 0;
    // Whole microseconds, as the event stamps are.
    int64_t stamp = (int64_t)std::floor(moment * 1e6 + 0.5);
    *seconds = (int32_t)(stamp / 1000000);
    *microseconds = (int32_t)(stamp % 1000000);
    return 1;
}
