// Engine sounds: a .braap description and a sound table per bike class,
// with raw 16-bit samples of engine firings synthesised for each cell.
#include "sample_data/engine_tables.h"
#include "sample_data/sample_data.h"

#include "core/hash.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float pi = 3.14159265f;

// Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 up to but not
// including 1. Draws come from the generator seeded in write_engine_sounds, so adding or
// reordering calls changes the samples that follow.
float random_unit() { return static_cast<float>(random_u32() >> 8) / 16777216.0f; }

// One recorded cell: `cycles` firings at `rpm` and `load`, each firing a
// decaying exhaust pulse ringing at the pipe's resonances.
std::string cell_samples(const engine_class &e, float rpm, float load, int cycles)
{
    int per_cycle = engine_cycle_samples(e, rpm);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(per_cycle) * cycles * 2);
    // Position in the rev range, 0 at idle and 1 at the limit. It raises the pipe's pitch by up to
    // 35 per cent below.
    float rev = std::clamp((rpm - e.idle_rpm) / (e.rev_limit - e.idle_rpm), 0.0f, 1.0f);
    for (int c = 0; c < cycles; c++) {
        // Loudness varies by up to 12 per cent and pitch by 4 per cent from one firing to the
        // next, so a looped cell does not repeat a single identical pulse.
        float amplitude = (0.22f + 0.55f * load) * (0.88f + 0.24f * random_unit());
        float f1 = e.resonance * (1.0f + 0.35f * rev) * (0.96f + 0.08f * random_unit());
        float f2 = f1 * (e.two_stroke ? 1.9f : 2.7f);
        float decay = (e.two_stroke ? 0.009f : 0.006f) * (0.6f + 0.8f * load);
        float body = e.two_stroke ? 0.15f : 0.45f;
        for (int n = 0; n < per_cycle; n++) {
            float t = static_cast<float>(n) / engine_sample_rate;
            float phase = static_cast<float>(n) / static_cast<float>(per_cycle);
            float pulse = std::exp(-t / decay) * (std::sin(2 * pi * f1 * t) + 0.45f * std::sin(2 * pi * f2 * t + 0.7f));
            // One whole sine period per cycle, so the thump is zero where one firing hands over to
            // the next.
            float thump = body * std::sin(2 * pi * phase) * std::exp(-3.0f * phase);
            float hiss = (random_unit() * 2 - 1) * std::exp(-t / 0.0025f) * (0.25f + 0.3f * (1 - load));
            // Fades to silence by the cycle's last sample, where the next firing takes over.
            float tail = std::min(1.0f, (1.0f - static_cast<float>(n) / static_cast<float>(per_cycle - 1)) * 12.0f);
            // The limit of 0.95 keeps the scaled value near 31129, inside the 16-bit range
            // whatever the three parts add up to.
            float v = std::clamp(amplitude * (pulse + thump + hiss) * tail, -0.95f, 0.95f);
            int16_t s = static_cast<int16_t>(std::lrint(v * 32767.0f));
            // Low byte first. Going through uint16_t keeps the sign bits out of the shift: -2
            // becomes fe ff.
            bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xff);
            bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
        }
    }
    return bytes;
}

} // namespace

const engine_class engine_classes[engine_class_count] = {
    // class, two-stroke, idle, rev limit, firings per rev, resonance (Hz), pipe length, taper, gain, torques
    {"450f", false, 1500, 12000, 0.5f, 95, 4.6f, 0.9f, -0.8f, -2.5f, 2.5f},
    {"250f", false, 1800, 13250, 0.5f, 120, 4.0f, 0.9f, -0.8f, -2.5f, 2.5f},
    {"250", true, 1600, 10500, 1.0f, 260, 1.9f, 0.35f, -0.75f, -3.5f, 3.5f},
    {"125", true, 1800, 13750, 1.0f, 380, 1.6f, 0.3f, -0.75f, -3.5f, 3.5f},
    {"50", true, 2000, 14000, 1.0f, 520, 1.2f, 0.3f, -0.7f, -3.5f, 1.5f},
};

int engine_cycle_samples(const engine_class &e, float rpm)
{
    // A four-stroke fires on every second turn: at 1500 rpm and 0.5 firings per turn that is 750
    // firings a minute, so a cycle lasts 0.08 s of samples.
    return static_cast<int>(std::lrint(engine_sample_rate * 60.0f / (rpm * e.firings_per_rev)));
}

std::vector<float> engine_row_rpms(const engine_class &e)
{
    std::vector<float> rows;
    // Row 0 is idle and the last row is the rev limit. Rounding to whole rpm keeps the values
    // equal to the digits printed in the table and the file names.
    for (int k = 0; k < engine_table_rows; k++)
        rows.push_back(std::round(e.idle_rpm + (e.rev_limit - e.idle_rpm) * static_cast<float>(k) / (engine_table_rows - 1)));
    return rows;
}

// The folder is joined to names as it stands, so it must end in a separator. After a failed write
// the loops run on, but ok stops further writes and the result is 0.
int write_engine_sounds(const std::string &folder)
{
    int ok = 1;
    // A fixed seed gives the same sample files on each run.
    seed_random(6120u);
    for (const engine_class &e : engine_classes) {
        std::string table = format_text("SOUNDTABLE %d %d\n", engine_table_rows, 2);
        std::vector<float> rpms = engine_row_rpms(e);
        for (float rpm : rpms)
            table += format_text("%.0f ", rpm);
        // The load axis, closed then open. The cells below follow row by row in this order, so the
        // inner loop must match it.
        table += "\n0 1\n";
        for (size_t r = 0; r < rpms.size(); r++)
            for (int load = 0; load <= 1; load++) {
                int cycles = engine_table_cycles;
                std::string name = format_text("sounds/%s/%.0f-%s.raw", e.name, rpms[r], load ? "open" : "closed");
                std::string samples = cell_samples(e, rpms[r], static_cast<float>(load), cycles);
                ok = ok && write_file_bytes(folder + name, samples.data(), samples.size());
                table += format_text("-1 %d @%s\n", cycles, name.c_str());
            }
        ok = ok && write_file_text(folder + format_text("sounds/%s.soundtable", e.name), table);
        std::string braap = format_text("# %s engine\n", e.name);
        braap += format_text("pipe %g %g %g 0 15\n", e.pipe_length, e.pipe_taper, e.pipe_gain);
        braap += format_text("minrpm %g\nlowtorque %g\nhightorque %g\n", e.idle_rpm, e.low_torque, e.high_torque);
        // A little unevenness between firings so that the engine does not buzz.
        braap += e.two_stroke ? "bias 0 25 -15 10 -20\nscale 1 1.004 0.997 1.002\n" : "bias 0 60 -40 20\nscale 1\n";
        braap += format_text("soundtable @sounds/%s.soundtable\n", e.name);
        ok = ok && write_file_text(folder + format_text("default%s.braap", e.name), braap);
    }
    return ok;
}
