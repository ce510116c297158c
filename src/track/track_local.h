// Helpers shared by the track module's files.
#pragma once

#include "track/track.h"

/// Feed the whole file to the digest; nothing when it does not open.
void hash_whole_file(ripemd160_state *state, const char *name);

/// load_texture of a name read from a track file; 0 for names that would
/// leave the game data.
int32_t load_track_texture(const char *name);

/// 1 when the name can be written into a track file and read back as one
/// word; otherwise prints why and returns 0.
int is_savable_name(const char *file, const char *name);

/// The candidate names of a statue's normal or specular map ("_norm" or
/// "_spec"), in the order they are tried; returns how many (at most 6).
/// The caller frees them.
int32_t statue_map_names(const char *texture_name, const char *model_name, const char *kind,
                         char *names[6]);

/// Merge the ascending int lists a and b into out, keeping one copy of an
/// index in both.
void merge_index_lists(const growable_array *a, const growable_array *b, growable_array *out);

/// Free the checkpoints, the lap sequence and the line stores.
void free_timing_gates();

/// Load the flaggers file of the track folder (optional).
void read_flaggers(const char *file_name);

/// Open the user folder's track_dir + "/" + name for a save that replaces the
/// file only when it is finished (never the game data's copy); NULL with
/// "Can't open '<name>'" printed.
stream *open_track_save(const char *name);
/// Move the finished file into place when everything was written, else drop
/// it; 0 with "Can't write '<name>'" printed when the old file stays.
int finish_track_save(stream *s, bool written, const char *name);

/// Split a line of a keyword file: skips the characters of `leading`, ends
/// the first word at a blank, tab, CR or LF and returns it ("" for a blank
/// line); *argument is the rest after blanks and tabs, cut at CR or LF.
char *split_keyword_line(char *line, const char *leading, char **argument);

/// Empty billboard, statue and flagger arrays and the statue grid, as a track
/// load starts them. The merge lists are the start-up's and outlive tracks.
void init_object_arrays();
/// Free those arrays and the statues' shapes.
void free_object_arrays();

/// Recompute a sample's normal_shadow triple: normal x and z as
/// rint(127 c) + 128 (clamped to +-127), light 255 - shadow.
void update_normal_shadow(terrain *t, int32_t i, int32_t j);

/// Edge of the texture of shading block b (along x or z): the smallest
/// power of two covering the cells left plus a margin of 64 on each side,
/// at most 512.
int32_t shading_block_texture_size(const terrain *t, int32_t b);

/// The RGB texels of shading block (bx, bz) from normal_shadow (with normal
/// maps) or shading, into a buffer of 512 x 512 x 3 bytes; returns the size.
void shading_block_pixels(const terrain *t, int32_t bx, int32_t bz, uint8_t *pixels, int32_t *width,
                          int32_t *height);
