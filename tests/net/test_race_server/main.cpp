// The test race server as a program: a race on one track of the game data
// (KR_HOME) with scripted riders circling the starting gate. It binds
// 127.0.0.1 on a free port, prints "port N", and stops by itself.
//   test_race_server [--track NAME] [--riders N] [--laps N] [--minutes M]
//                    [--password TEXT] [--warm-up] [--seconds S] [--seed N]
//                    [--drop PERCENT] [--delay MIN_MS MAX_MS] [--until-empty]
//                    [--probe-names] [--deny-uploads]
// --until-empty stops once every client that joined has left; --probe-names
// gives the scripted riders graphics names outside the game data. Chat lines
// and uploads are printed as they arrive (uploads by name, size and RIPEMD-160).
#include "race_server.h"

#include "core/core.h"
#include "track/track.h"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

terrain loaded;

// The terrain's digest and size, from the track as the game loads it.
bool load(test_server::config &c)
{
    build_file_index();
    track_terrain = &loaded;
    track_dir = intern_string(c.track.c_str());
    if (!load_track())
        return false;
    memcpy(c.digest.data(), track_hash, 20);
    c.world_width = track_terrain->world_width;
    c.min_height = track_terrain->min_height;
    return true;
}

const char *const names[] = {"Ada", "Bo", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"};
const char *const bikes[] = {"kx125", "crf450(2013)", "yz250"};

} // namespace

int main(int argc, char **argv)
{
    test_server::config c;
    int32_t riders = 3;
    double seconds = 600;
    bool until_empty = false, probe_names = false;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        auto next = [&]() { return k + 1 < argc ? argv[++k] : ""; };
        if (a == "--track")
            c.track = next();
        else if (a == "--riders")
            riders = atoi(next());
        else if (a == "--laps")
            c.laps = (uint32_t)atoi(next());
        else if (a == "--minutes")
            c.time_limit = (uint32_t)(atof(next()) * 60 * 128);
        else if (a == "--password")
            c.password = next();
        else if (a == "--warm-up")
            c.warm_up = true;
        else if (a == "--seconds")
            seconds = atof(next());
        else if (a == "--seed")
            c.seed = (uint32_t)atoi(next());
        else if (a == "--until-empty")
            until_empty = true;
        else if (a == "--probe-names")
            probe_names = true;
        else if (a == "--deny-uploads")
            c.reliable.deny_uploads = true;
        else if (a == "--drop")
            c.to_client.drop_percent = c.to_server.drop_percent = atoi(next());
        else if (a == "--delay") {
            c.to_client.delay_min_ms = c.to_server.delay_min_ms = atoi(next());
            c.to_client.delay_max_ms = c.to_server.delay_max_ms = atoi(next());
        } else {
            fprintf(stderr, "test_race_server: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (riders < 0 || riders > 8 || seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "test_race_server: 0..8 riders, 0..3600 seconds\n");
        return 2;
    }
    if (!load(c)) {
        fprintf(stderr, "test_race_server: can't load track '%s' (KR_HOME?)\n", c.track.c_str());
        return 1;
    }
    // Scripted riders take the top slots; the clients fill up from 0.
    test_server::server s(c);
    double w = c.world_width;
    // Around the starting gate, where a player on the grid sees them; else the terrain's middle.
    double cx = w / 2, cz = w / 2;
    if (start_gate_count > 0) {
        cx = start_gate_positions[0][0];
        cz = start_gate_positions[0][2];
    }
    for (int32_t k = 0; k < riders; k++) {
        test_server::scripted_rider r;
        r.slot = 100 + (uint32_t)k;
        char info[128];
        if (probe_names)
            snprintf(info, sizeof info, "%s|@../../kr_probe.png|/tmp/kr_probe.png|C:kr_probe.png|%%s%%n\n%d\n%s",
                     bikes[k % 3], 50 + k, names[k]);
        else
            snprintf(info, sizeof info, "%s||||\n%d\n%s", bikes[k % 3], 50 + k, names[k]);
        r.info = info;
        double phase = 2 * M_PI * k / (riders ? riders : 1);
        double radius = 30.0 + 12.0 * k;
        r.line = [=](int32_t tick, test_server::rider_pose &p) {
            double speed = 20.0;  // ft/s
            double a = phase + speed * tick / 128.0 / radius;
            p.chassis[0] = cx + radius * std::cos(a);
            p.chassis[2] = cz + radius * std::sin(a);
            p.chassis[1] = terrain_height(track_terrain, (float)p.chassis[0], (float)p.chassis[2]) + 1.6;
            // Facing along the circle: the bike faces -z, turned about y.
            double heading = -a;
            p.chassis_q[0] = std::cos(heading / 2);
            p.chassis_q[2] = std::sin(heading / 2);
            for (int i = 0; i < 4; i++)
                p.rider_q[i] = p.chassis_q[i];
            p.rider_offset[0] = 0;
            p.rider_offset[1] = 1.2;
            p.rider_offset[2] = 0.2;
            double wheel = std::fmod(speed * tick / 128.0 / 1.05, 2 * M_PI);
            p.front_wheel = p.rear_wheel = wheel - M_PI;
            p.steer = 0.1;
            p.rpm = 7000;
        };
        s.add_rider(r);
    }
    printf("port %d\n", s.port());
    fflush(stdout);
    double start = now_seconds();
    size_t seen = 0, clients = 0;
    std::vector<size_t> delivered_seen, uploads_seen;
    while (now_seconds() - start < seconds) {
        double t = now_seconds();
        s.step(t);
        for (; clients < s.clients.size(); clients++)
            printf("client %zu joined as slot %u\n", clients, s.clients[clients].slot);
        for (; seen < s.received.size(); seen++) {
            const test_server::received_datagram &d = s.received[seen];
            if (!d.data.empty() && d.data[0] != 11 && d.data[0] != 17 && d.data[0] != 18)
                printf("client %d sent message %d (%zu bytes)\n", d.client, d.data[0], d.data.size());
        }
        delivered_seen.resize(s.clients.size(), 0);
        uploads_seen.resize(s.clients.size(), 0);
        for (size_t k = 0; k < s.clients.size(); k++) {
            const test_server::client &c = s.clients[k];
            for (; delivered_seen[k] < c.delivered.size(); delivered_seen[k]++) {
                const test_server::reliable_record &r = c.delivered[delivered_seen[k]];
                if (r.subtype == 19)
                    printf("client %zu chat: %.*s\n", k, (int)r.payload.size(), (const char *)r.payload.data());
            }
            for (; uploads_seen[k] < c.uploads.size(); uploads_seen[k]++) {
                const test_server::upload &u = c.uploads[uploads_seen[k]];
                ripemd160_state h;
                ripemd160_init(&h);
                ripemd160_update(&h, u.data.data(), u.data.size());
                ripemd160_final(&h);
                char hex[41];
                for (int i = 0; i < 20; i++)
                    snprintf(hex + 2 * i, 3, "%02x", h.digest[i]);
                printf("client %zu uploaded %s: %zu bytes, RIPEMD-160 %s\n", k, u.name.c_str(), u.data.size(), hex);
            }
        }
        fflush(stdout);
        bool everyone_left = !s.clients.empty();
        for (const test_server::client &c : s.clients)
            everyone_left = everyone_left && c.phase == 15;
        if (until_empty && everyone_left)
            break;
        usleep(1000);
    }
    for (size_t k = 0; k < s.clients.size(); k++)
        printf("client %zu slot %u states %zu phase %d\n", k, s.clients[k].slot, s.clients[k].states.size(),
               s.clients[k].phase);
    return 0;
}
