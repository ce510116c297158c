// Shared fixtures of the track tests: message checks, an in-memory ground
// and track folders made on the fly in the user folder.
#pragma once

#include "track/track.h"
#include "track/track_local.h"
#include "support/test_support.h"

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
