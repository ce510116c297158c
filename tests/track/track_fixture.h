// Shared fixtures of the track tests: message checks, an in-memory ground
// and track folders made on the fly in the user folder.
#pragma once

#include "track/track.h"
#include "track/track_local.h"
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace track_test {

/// True when some console line holds `text`; the ring is cleared first by clear_console_lines().
inline bool printed(const char *text)
{
    for (const auto &line : console_lines)
        if (strstr(line, text))
            return true;
    return false;
}

/// A stream over a fixture file written into `dir`.
inline stream *open_text(const kr_test::temp_dir &dir, const std::string &name, const std::string &contents)
{
    dir.write(name, contents);
    return open_file(dir.file(name).c_str(), "rb");
}

/// track_terrain pointed at a flat in-memory field of 2^n tiles per side
/// (only what the queries read), restored afterwards.
class flat_ground {
public:
    explicit flat_ground(int32_t n = 6, float cell = 1.0f, float height = 0.0f)
        : saved_(track_terrain), field_(new terrain())
    {
        int32_t samples = (1 << (n + 1)) + 1;
        heights_.assign((size_t)samples * samples, height);
        field_->samples = samples;
        field_->size_exponent = n;
        field_->cell_size = cell;
        field_->world_width = (float)(samples - 1) * cell;
        field_->heights = heights_.data();
        track_terrain = field_;
    }
    ~flat_ground()
    {
        track_terrain = saved_;
        delete field_;
    }
    terrain *field() { return field_; }
    std::vector<float> &heights() { return heights_; }

private:
    terrain *saved_;
    terrain *field_;
    std::vector<float> heights_;
};

/// A whole terrain record made in memory as load_terrain makes it, without
/// GL: heights from `height(i, j)`, shading 128, no shadows, every far tile
/// current, empty decal list and grid. Freed with free_terrain.
class memory_terrain {
public:
    template <class Height>
    memory_terrain(int32_t n, float cell, Height height, int32_t method = 1) : t_(new terrain())
    {
        terrain &t = *t_;
        t.size_exponent = n;
        t.samples = (1 << (n + 1)) + 1;
        t.cell_size = cell;
        t.tile_size = 2 * cell;
        t.world_width = (float)(1 << (n + 1)) * cell;
        t.lod_error_scale = 0.125f / 70.0f;
        t.camera_column = t.camera_row = -1000000;
        t.texture_mode = method;
        t.texture_size = 64;
        const size_t S = (size_t)t.samples, nodes = (size_t)4 * (1 << n) * (1 << n) / 3;
        t.heights = alloc<float>(S * S);
        t.min_height = t.max_height = height(0, 0);
        for (int32_t j = 0; j < t.samples; j++)
            for (int32_t i = 0; i < t.samples; i++) {
                float h = height(i, j);
                t.heights[(size_t)j * S + i] = h;
                t.min_height = h < t.min_height ? h : t.min_height;
                t.max_height = h > t.max_height ? h : t.max_height;
            }
        t.shading = alloc<uint8_t>(3 * S * S);
        memset(t.shading, 128, 3 * S * S);
        t.shadows = alloc<uint8_t>(S * S);
        t.tile_map = alloc<uint8_t>((size_t)1 << (2 * n));
        t.lod_errors[0] = alloc<float>(nodes);
        t.lod_errors[1] = alloc<float>(nodes);
        t.split_bits = alloc<uint8_t>((nodes + 7) / 8);
        t.lod.change_counter = 1;
        t.lod.level = n;
        const int32_t C = t.samples - 1;
        t.shading_blocks = (C / 128 + 2) / 3;
        t.shading_block_textures = alloc<int32_t>((size_t)t.shading_blocks * t.shading_blocks);
        t.shading_block_dirty = alloc<uint8_t>(((size_t)t.shading_blocks * t.shading_blocks + 7) / 8);
        const size_t F = (size_t)1 << (n - 6);
        t.far_tile_states = alloc<int32_t>(F * F);
        t.far_textures = alloc<int32_t>(F * F);
        t.far_normal_textures = alloc<int32_t>(F * F);
        t.far_specular_textures = alloc<int32_t>(F * F);
        growable_init(&t.decals, sizeof(decal));
        for (growable_array &list : t.decal_merge_lists)
            growable_init(&list, sizeof(int32_t));
        for (growable_array &cell : t.decal_grid)
            growable_init(&cell, sizeof(int32_t));
        t.frame_counter = 5;
    }
    ~memory_terrain()
    {
        free_terrain(t_);
        delete t_;
    }
    terrain *get() { return t_; }
    terrain *operator->() { return t_; }
    float &height(int32_t i, int32_t j) { return t_->heights[(size_t)j * t_->samples + i]; }
    const uint8_t *shading(int32_t i, int32_t j) const { return t_->shading + 3 * ((size_t)j * t_->samples + i); }
    /// Append a decal at (x, z) with the given size, aspect and angle (no image).
    int32_t add_decal(float x, float z, float size, float aspect = 1.0f, float angle = 0.0f)
    {
        decal d{};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = aspect;
        d.angle = angle;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        growable_append(&t_->decals, &d);
        return t_->decals.count - 1;
    }

private:
    template <class T> static T *alloc(size_t count)
    {
        T *p = (T *)xmalloc(sizeof(T) * (count ? count : 1));
        memset((void *)p, 0, sizeof(T) * (count ? count : 1));
        return p;
    }
    terrain *t_;
};

/// Empty object arrays as load_track makes them, freed afterwards.
class object_arrays {
public:
    object_arrays() { init_object_arrays(); }
    ~object_arrays() { free_object_arrays(); }
};

/// A track folder in the user folder ("@" + name), removed afterwards;
/// track_dir points at it meanwhile.
class track_folder {
public:
    explicit track_folder(const std::string &tag)
    {
        name_ = "test-track-" + tag + "-" + std::to_string(getpid());
        const char *home = getenv("XDG_DATA_HOME");
        std::string base = home ? home : (std::string(getenv("HOME")) + "/.local/share");
        path_ = base + "/Kestrun/" + name_ + "/";
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        saved_dir_ = track_dir;
        track_dir = name_.c_str();
    }
    ~track_folder()
    {
        track_dir = saved_dir_;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string &name() const { return name_; }
    /// "@" + name, the folder as load_terrain takes it.
    std::string at_name() const { return "@" + name_; }
    std::string file(const std::string &name) const { return path_ + name; }
    void write(const std::string &name, const std::string &contents) const
    {
        std::filesystem::path target = path_ + name;
        std::filesystem::create_directories(target.parent_path());
        FILE *f = fopen(target.c_str(), "wb");
        fwrite(contents.data(), 1, contents.size(), f);
        fclose(f);
    }
    std::string read(const std::string &name) const { return kr_test::read_file(path_ + name); }

private:
    std::string name_, path_;
    const char *saved_dir_;
};

} // namespace track_test
