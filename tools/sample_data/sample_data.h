// The sample game data: every file the program looks up in its game-data
// folder, made from procedural geometry, pictures and sounds. The output is
// the same bytes on every run; the first MiB of the data pack holds only
// bytes written here (no compressor output), so its digest is stable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Write the whole data folder (made again from nothing). 1 on success; 0
/// also when the folder exists and holds other files but no data pack.
int write_sample_data(const char *folder);

/// The seven collision-shape files that start-up digests, in digest order:
/// {archive name, contents}.
struct named_text {
    std::string name;
    std::string text;
};
std::vector<named_text> fixed_shape_files();

/// RIPEMD-160 as 40 lower-case hexadecimal digits.
std::string digest_hex(const void *bytes, size_t length);

// ---------------------------------------------------------------------------
// Helpers shared by the generators (paths are plain file paths).

/// Write bytes or text through the program's streams; 1 on success.
int write_file_bytes(const std::string &path, const void *bytes, size_t length);
int write_file_text(const std::string &path, const std::string &text);

/// printf into a std::string (C locale formatting).
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// RGBA PNG, rows top first. 1 on success.
int write_png_rgba_top(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height);
/// RGB PNG through the program's writer, rows top first.
int write_png_rgb_top(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height);
/// Binary PPM (P6) and PGM (P5), rows top first.
int write_ppm(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height);
int write_pgm(const std::string &path, const uint8_t *pixels, int32_t width, int32_t height);

/// A small deterministic noise source (hash of integer coordinates), 0..1.
float hash_noise(int32_t x, int32_t y, uint32_t seed);
/// Smooth value noise over a period-free plane, 0..1.
float value_noise(float x, float y, uint32_t seed);

/// Towards the sun (not normalised): the sample tracks' light and flare, and
/// the sun disc painted into the sky faces.
inline constexpr float sample_sun[3] = {0.45f, 0.78f, 0.43f};

// Generators, each writing below the given folder (ending in '/').
int write_bike_art(const std::string &folder);
int write_interface_images(const std::string &folder);
int write_start_gate(const std::string &folder);
int write_tracks(const std::string &folder);
int write_engine_sounds(const std::string &folder);
/// The racing lines of every sample track with a line store, learned by
/// racing it over the finished data folder.
int write_sample_lines(const std::string &folder);
