// Engine sound files: the bike's .braap description, sound tables and the
// raw 16-bit recordings they name. Tables and recordings are read once and
// shared by every voice for the rest of the run.
#include "sound/sound_local.h"

#include "sim/sim.h"
#include "track/track.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

sound_table *sound_tables;

namespace {

constexpr int32_t max_table_cells = 65536;

struct cached_samples {
    const char *name; // interned
    float *samples;
    int32_t sample_count;
};

// Every recording read so far; never freed.
growable_array sample_cache;

void append_or_die(growable_array *array, const void *element)
{
    if (!growable_append(array, element))
        fatal_out_of_memory();
}

// The whole file as 16-bit little-endian samples scaled to -1..1; NULL when
// it does not open or holds no whole sample.
float *read_sample_file(const char *name, int32_t *count)
{
    stream *s = open_file(name, "rb");
    if (!s)
        return nullptr;
    size_t capacity = 0, used = 0;
    float *samples = nullptr;
    uint8_t bytes[8192];
    int32_t odd = -1; // a low byte still waiting for its high byte
    bool too_long = false;
    for (;;) {
        size_t got = stream_read(s, bytes, sizeof bytes);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; i++) {
            if (odd < 0) {
                odd = bytes[i];
                continue;
            }
            if (used == capacity) {
                if (capacity >= (size_t)INT32_MAX / 2) {
                    too_long = true;
                    break;
                }
                capacity = capacity ? capacity * 2 : 4096;
                float *grown = (float *)realloc(samples, capacity * sizeof(float));
                if (!grown)
                    fatal_out_of_memory();
                samples = grown;
            }
            int16_t value = (int16_t)(uint16_t)(odd | bytes[i] << 8);
            samples[used++] = (float)value / 32768.0f;
            odd = -1;
        }
        if (too_long)
            break;
    }
    close_file(s);
    if (used == 0 || too_long) {
        free(samples);
        return nullptr;
    }
    *count = (int32_t)used;
    return samples;
}

// The recording named `name`, from the cache or read into it.
bool find_samples(const char *name, const float **samples, int32_t *count)
{
    if (!sample_cache.data && !growable_init(&sample_cache, sizeof(cached_samples)))
        fatal_out_of_memory();
    const char *key = intern_string(name);
    const cached_samples *entries = (const cached_samples *)sample_cache.data;
    for (int32_t i = 0; i < sample_cache.count; i++)
        if (entries[i].name == key) {
            *samples = entries[i].samples;
            *count = entries[i].sample_count;
            return true;
        }
    if (!is_game_data_name(name))
        return false;
    cached_samples entry{key, nullptr, 0};
    entry.samples = read_sample_file(name, &entry.sample_count);
    if (!entry.samples)
        return false;
    append_or_die(&sample_cache, &entry);
    *samples = entry.samples;
    *count = entry.sample_count;
    return true;
}

void free_table(sound_table *table)
{
    for (int32_t i = 0; i < table->rows * table->cols; i++)
        free(table->cells[i].remap);
    free(table);
}

// A finite float, or false: an overflowing key would make NaN weights.
bool read_key(stream *s, float *key)
{
    return stream_scanf(s, "%f", key) == 1 && std::isfinite(*key);
}

// One cell: its remap list, cycle count and recording. 0 on failure, with
// the cell's message printed.
int read_cell(stream *s, sound_table_cell *cell, int32_t row, int32_t column)
{
    growable_array remap;
    if (!growable_init(&remap, sizeof(int32_t)))
        fatal_out_of_memory();
    for (;;) {
        int32_t entry;
        if (stream_scanf(s, "%d", &entry) != 1) {
            console_printf("(%d, %d) Bad remap entry", row, column);
            growable_free(&remap);
            return 0;
        }
        if (entry == -1)
            break;
        append_or_die(&remap, &entry);
    }

    float cycles = 0.0f;
    char name[1024] = "";
    // Fewer than one cycle would make the firing's cycle a division by zero.
    bool good = stream_scanf(s, "%f %1023s", &cycles, name) == 2 && cycles >= 1.0f && cycles < 2147483648.0f &&
                find_samples(name, &cell->samples, &cell->sample_count);
    if (!good) {
        console_printf("(%d, %d) Error reading '%.512s'", row, column, name);
        growable_free(&remap);
        return 0;
    }
    cell->cycles = (int32_t)cycles;
    if (remap.count > 0) {
        cell->remap = (uint32_t *)xmalloc((size_t)remap.count * sizeof(uint32_t));
        const int32_t *entries = (const int32_t *)remap.data;
        for (int32_t i = 0; i < remap.count; i++)
            cell->remap[i] = (uint32_t)entries[i] % (uint32_t)cell->cycles;
        cell->remap_count = remap.count;
    }
    growable_free(&remap);
    return 1;
}

// Everything after `word` when the line holds it first (after white space)
// and white space or the end follows; NULL otherwise.
const char *after_word(const char *line, const char *word)
{
    while (isspace((unsigned char)*line))
        line++;
    size_t length = strlen(word);
    if (strncmp(line, word, length) != 0)
        return nullptr;
    unsigned char next = (unsigned char)line[length];
    return next == 0 || isspace(next) ? line + length : nullptr;
}

// Numbers one after another until one does not convert (or is not finite)
// or `limit` have been read.
int32_t read_number_list(const char *text, float *out, int32_t limit)
{
    int32_t count = 0;
    while (count < limit) {
        char *end;
        float value = (float)strtod(text, &end);
        if (end == text || !std::isfinite(value))
            break;
        out[count++] = value;
        text = end;
    }
    return count;
}

// A one-number line "<key> %f" with a finite number.
bool read_setting(const char *line, const char *format, float *value)
{
    float v;
    if (sscanf(line, format, &v) != 1 || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// "pipe %f %f %f %d %d" with at least the length; missing values default.
bool read_pipe(const char *line, engine_voice_params *params)
{
    float values[3] = {5.0f, 0.9182072f, -0.85f};
    int32_t first = 0, last = 15;
    int converted = sscanf(line, "pipe %f %f %f %d %d", &values[0], &values[1], &values[2], &first, &last);
    if (converted < 1)
        return false;
    // A number that is not finite counts as one that did not convert, and
    // the later ones were not read either.
    static const float defaults[3] = {5.0f, 0.9182072f, -0.85f};
    for (int i = 0; i < 3 && i < converted; i++)
        if (!std::isfinite(values[i])) {
            if (i == 0)
                return false;
            for (int k = i; k < 3; k++)
                values[k] = defaults[k];
            first = 0;
            last = 15;
            break;
        }
    set_pipe_taps(params, values[0], values[1], values[2], first, last);
    return true;
}

void read_description(stream *s, engine_voice_params *params)
{
    set_pipe_taps(params, 1.0f, 1.0f, 0.0f, 0, 15);
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        if (char *comment = strchr(line, '#'))
            *comment = 0;
        const char *rest;
        if (read_pipe(line, params) || read_setting(line, "minrpm %f", &params->min_rpm) ||
            read_setting(line, "lowtorque %f", &params->low_torque) ||
            read_setting(line, "hightorque %f", &params->high_torque)) {
        } else if ((rest = after_word(line, "bias"))) {
            params->bias_count = read_number_list(rest, params->bias, engine_jitter_size);
        } else if ((rest = after_word(line, "scale"))) {
            params->scale_count = read_number_list(rest, params->scale, engine_jitter_size);
        } else if ((rest = after_word(line, "soundtable"))) {
            while (isspace((unsigned char)*rest))
                rest++;
            char name[1024];
            size_t length = strlen(rest);
            while (length > 0 && isspace((unsigned char)rest[length - 1]))
                length--;
            memcpy(name, rest, length);
            name[length] = 0;
            if (is_game_data_name(name))
                if (const sound_table *table = load_sound_table(name))
                    params->table = table;
        }
    }
    if (params->scale_count == 0) {
        params->scale[0] = 1.0f;
        params->scale_count = 1;
    }
    if (params->bias_count == 0) {
        params->bias[0] = 0.0f;
        params->bias_count = 1;
    }
}

} // namespace

const sound_table *load_sound_table(const char *name)
{
    for (sound_table *t = sound_tables; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return t;

    stream *s = open_file(name, "rb");
    if (!s) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    int32_t rows = 0, cols = 0;
    // Checked before the table is allocated: rows x cols comes from the file.
    if (stream_scanf(s, "SOUNDTABLE %d %d", &rows, &cols) != 2 || rows < 1 || cols < 1 ||
        (int64_t)rows * cols > max_table_cells) {
        close_file(s);
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }

    size_t cell_count = (size_t)rows * (size_t)cols;
    size_t name_length = strlen(name) + 1;
    size_t bytes = sizeof(sound_table) + cell_count * sizeof(sound_table_cell) + name_length;
    sound_table *table = (sound_table *)xmalloc(bytes);
    memset(table, 0, bytes);
    table->cells = (sound_table_cell *)(table + 1);
    char *own_name = (char *)(table->cells + cell_count);
    memcpy(own_name, name, name_length);
    table->name = own_name;
    table->rows = rows;
    table->cols = cols;

    bool good = true;
    for (int32_t r = 0; good && r < rows; r++) {
        float key;
        good = read_key(s, &key);
        for (int32_t c = 0; good && c < cols; c++)
            table->cells[r * cols + c].rpm_key = key;
    }
    for (int32_t c = 0; good && c < cols; c++) {
        float key;
        good = read_key(s, &key);
        for (int32_t r = 0; good && r < rows; r++)
            table->cells[r * cols + c].load_key = key;
    }
    for (int32_t r = 0; good && r < rows; r++)
        for (int32_t c = 0; good && c < cols; c++)
            good = read_cell(s, &table->cells[r * cols + c], r, c);
    close_file(s);

    if (!good) {
        free_table(table);
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    table->next = sound_tables;
    sound_tables = table;
    return table;
}

stream *open_default_engine_sound(const rider *r)
{
    if (!r)
        return nullptr;
    static const char *const classes[][2] = {{"50", "@default50.braap"},
                                             {"125", "@default125.braap"},
                                             {"250f", "@default250f.braap"},
                                             {"250", "@default250.braap"},
                                             {"450f", "@default450f.braap"}};
    const char *bike_class = rider_bike_class(r);
    for (const auto &entry : classes)
        if (bike_class && strcmp(bike_class, entry[0]) == 0)
            return open_file(entry[1], "rb");
    return nullptr;
}

void read_engine_description(engine_voice_params *params, const rider *r, const char *graphics)
{
    // The graphics name with ".braap" for its extension, then for each of
    // its '-' parts from the end, looked for in the file part only.
    stream *s = nullptr;
    const char *base = graphics ? graphics : r ? rider_bike_texture_name(r) : nullptr;
    if (base) {
        size_t length = strlen(base);
        char *name = (char *)xmalloc(length + sizeof ".braap");
        memcpy(name, base, length + 1);
        const char *slash = strrchr(name, '/');
        char *file = slash ? name + (slash - name) + 1 : name;
        for (char *cut = strrchr(file, '.'); cut && !s; cut = strrchr(file, '-')) {
            strcpy(cut, ".braap");
            s = open_file(name, "rb");
            *cut = 0;
        }
        free(name);
    }
    if (!s)
        s = open_default_engine_sound(r);
    if (!s)
        return;
    read_description(s, params);
    close_file(s);
}

void free_engine_sound_tables()
{
    while (sound_table *table = sound_tables) {
        sound_tables = table->next;
        free_table(table);
    }
}
