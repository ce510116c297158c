// Worker threads for the riders' terrain searches. The searches of different
// riders only read the bodies and the ground, so they run side by side, each
// into its rider's own buffer; every ODE call is then made on the calling
// thread, rider after rider in the list's order, exactly as without workers.
// The hand-over is a few atomics: no lock is taken while a batch runs, and
// no batch waits for a worker that has not woken up.
#include "sim/sim.h"
#include "sim/terrain_hits.h"

#include <atomic>
#include <thread>

namespace {

constexpr int32_t max_contact_threads = 8;

std::thread workers[max_contact_threads - 1];
int32_t worker_count;

// A batch is published by raising `generation`. Its riders are claimed from
// `claim`: the batch's generation in the high 32 bits, its rider count in
// bits 16..31 and the next untaken rider in bits 0..15, so that a worker
// late for one batch can never take a rider of the next. `done[k]` holds the
// generation whose hits for rider k are stored.
std::atomic<uint32_t> generation;
std::atomic<uint64_t> claim;
std::atomic<bool> stopping;
rider *const *batch_list;

// A rider's hits and done stamp on cache lines of their own, so that a worker
// storing one rider's hits does not take the line the race's thread is
// reading another rider's from.
struct alignas(64) rider_search {
    rider_terrain_hits hits;
    std::atomic<uint32_t> done;
};
rider_search searches[rider_slot_count];

void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Searches one untaken rider of batch `batch`; false when none is left.
bool search_one(uint32_t batch)
{
    uint64_t c = claim.load(std::memory_order_acquire);
    for (;;) {
        if ((uint32_t)(c >> 32) != batch || (c & 0xffff) >= ((c >> 16) & 0xffff)) return false;
        if (claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    int32_t k = (int32_t)(c & 0xffff);
    find_rider_terrain_hits(batch_list[k], &searches[k].hits);
    searches[k].done.store(batch, std::memory_order_release);
    return true;
}

void work(uint32_t seen)
{
    for (;;) {
        generation.wait(seen, std::memory_order_acquire);
        seen = generation.load(std::memory_order_acquire);
        if (stopping.load(std::memory_order_acquire)) return;
        while (search_one(seen)) {
        }
    }
}

void stop_workers()
{
    if (worker_count == 0) return;
    stopping.store(true, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    for (int32_t k = 0; k < worker_count; ++k) workers[k].join();
    worker_count = 0;
    stopping.store(false, std::memory_order_relaxed);
}

// Joins the workers at exit as well, since a thread still running when its
// record is destroyed ends the program.
struct worker_guard {
    ~worker_guard() { stop_workers(); }
} guard;

} // namespace

int32_t default_contact_threads()
{
    unsigned cores = std::thread::hardware_concurrency();
    if (cores < 1) return 1;
    return cores > (unsigned)max_contact_threads ? max_contact_threads : (int32_t)cores;
}

void start_contact_workers(int32_t threads)
{
    stop_workers();
    if (threads > max_contact_threads) threads = max_contact_threads;
    uint32_t now = generation.load(std::memory_order_relaxed);
    for (int32_t k = 0; k + 1 < threads; ++k) workers[worker_count++] = std::thread(work, now);
}

int32_t contact_threads()
{
    return worker_count + 1;
}

void collide_riders_with_statues(rider *const *list, int32_t n)
{
    if (worker_count == 0 || n < 2 || n > rider_slot_count) {
        for (int32_t k = 0; k < n; ++k) collide_rider_with_statues(list[k]);
        return;
    }
    // Every rider of the last batch is done, so no worker reads these now.
    uint32_t batch = generation.load(std::memory_order_relaxed) + 1;
    if (batch == 0) batch = 1; // 0 is what an untouched done flag holds
    batch_list = list;
    for (int32_t k = 0; k < n; ++k) searches[k].done.store(0, std::memory_order_relaxed);
    claim.store((uint64_t)batch << 32 | (uint64_t)n << 16, std::memory_order_release);
    generation.store(batch, std::memory_order_release);
    generation.notify_all();
    // Each rider's contacts as soon as its search is done, in the list's
    // order; while waiting, this thread searches the riders still untaken,
    // and once none is left it spins a little before giving way.
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t spins = 0; searches[k].done.load(std::memory_order_acquire) != batch;) {
            if (search_one(batch)) continue;
            if (++spins > 64) std::this_thread::yield();
            else spin_pause();
        }
        collide_rider_with_statues_hits(list[k], &searches[k].hits);
    }
}
