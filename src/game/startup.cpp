// Start-up and shutdown: every subsystem up in a fixed order, the main loop,
// and everything down again. Each shutdown step is safe when its start-up
// step never ran, because the start-up can end early.
#include "game/game.h"
#include "game/main_state.h"
#include "game/menu.h"
#include "game/race_control.h"
#include "game/settings.h"

#include "autopilot/autopilot.h"
#include "editor/editor.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Brings the game from the command line to the main loop and back down. kestrun_main installs the
// hooks, sets defaults and lets the saved configuration override them, reads the arguments, lists
// tracks, replays and series, and only then opens the window, sound, graphics, input and physics,
// in that order. The discovery code builds lists whose pointers are placed in the settings table,
// so menus and race code share them by index. Once the window is open, exits go through shut_down,
// which has to cope with a start-up that stopped halfway.
main_state run;

// Tracks, replays and series found at start-up.
const char **demo_files;
// Runs parallel to demo_files: the same index gives the file to open and the name to show.
const char **demo_names;
int32_t demo_count;
const char *const *video_mode_items;
// Runs parallel to video_mode_items and is also the start of the single block that holds both
// lists, so this is the pointer to free.
video_mode_size *video_mode_sizes;
int32_t video_mode_count;

namespace {

// Digest of the seven collision-shape files as shipped with the game data
// (a build setting).
constexpr char fixed_files_digest[] = KR_FIXED_FILES_DIGEST;

// The files are hashed as one stream in this order, so reordering the list changes the digest.
const char *const fixed_file_names[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// Sound blocks of one tick at the recording rate.
constexpr int32_t record_rate = 88320;
constexpr int32_t audio_block_frames = 690;  // tick length x 88320

// Without a drawable window after this many tries (about ten seconds) the
// start-up gives up.
constexpr int drawable_tries = 162;

// A track title is cut at this length.
constexpr size_t max_title_length = 1023;

growable_array variant_lists[4][2];  // paths, names per graphics choice
// Lets close_world run without create_world, and keeps dCloseODE to one call per dInitODE2.
int ode_started;

// The source need not end in a zero byte. The caller owns the copy.
char *copy_range(const char *begin, size_t length)
{
    char *copy = (char *)xmalloc(length + 1);
    memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

// The first line of "@dir/desc", or NULL when there is none.
char *read_track_title(const char *dir)
{
    size_t length = strlen(dir);
    // One byte for "@", five for "/desc" and one for the terminator.
    char *name = (char *)xmalloc(length + 7);
    memcpy(name, "@", 1);
    memcpy(name + 1, dir, length);
    memcpy(name + 1 + length, "/desc", 6);
    stream *s = open_file(name, "rb");
    free(name);
    if (!s)
        return nullptr;
    char title[max_title_length + 1];
    size_t n = 0;
    // The length is tested first, so no byte is read once the title is full; a negative result
    // ends the file.
    for (int c; n < max_title_length && (c = stream_getc(s)) >= 0;) {
        if (c == '\r' || c == '\n' || c == '\0')
            break;
        title[n++] = (char)c;
    }
    close_file(s);
    // An empty first line gives an empty string, not nullptr, so the caller does not replace it
    // with the directory name.
    return copy_range(title, n);
}

} // namespace

// Also installed as the track loader's hook, so it does nothing when there is no window or no
// frame to draw in.
void show_loading_message(const char *message)
{
    if (!main_window)
        return;
    frame_info *frame = begin_frame(main_window);
    if (!frame)
        return;
    set_projection((float)frame->width, (float)frame->height, fov);
    draw_loading_screen(message);
    end_frame(main_window);
}

const char *selected_graphics_path(int32_t choice)
{
    static const setting_id choices[4] = {setting_rider_texture, setting_head_texture, setting_bike_texture,
                                          setting_wheel_texture};
    if (choice < 0 || choice > 3)
        return nullptr;
    const growable_array &paths = variant_lists[choice][0];
    int32_t index = choice_index(choices[choice]);
    // When a bike has no variants its setting still offers "default" at index 0, but the path list
    // is empty, so this yields nullptr: the bike's own look.
    if (index < 0 || index >= paths.count)
        return nullptr;
    return ((const char *const *)paths.data)[index];
}

// Returns the number of tracks, where 0 stops the start-up. The arrays' storage passes to
// track_dirs and track_titles and is not freed here.
int discover_tracks()
{
    char **names = list_file_names();
    growable_array dirs, titles;
    growable_init(&dirs, sizeof(char *));
    growable_init(&titles, sizeof(char *));
    for (int32_t i = 0; names && names[i]; i++) {
        const char *name = names[i];
        if (!name_ends_with(name, "/terrain.hf") && !name_ends_with(name, "/terrain.hf.gz"))
            continue;
        // Both suffixes contain a slash, so one is found: "tracks/hill/terrain.hf" gives
        // "tracks/hill".
        const char *slash = strrchr(name, '/');
        char *dir = copy_range(name, (size_t)(slash - name));
        char *title = read_track_title(dir);
        if (!title)
            title = copy_range(dir, strlen(dir));
        // Appended in pairs, so one index serves both arrays.
        if (!growable_append(&dirs, &dir) || !growable_append(&titles, &title))
            fatal_out_of_memory();
    }
    track_count = dirs.count;
    track_dirs = (char **)dirs.data;
    track_titles = (char **)titles.data;
    // Pairwise exchange by title, ignoring case.
    for (int32_t i = 0; i < track_count; i++)
        for (int32_t j = i + 1; j < track_count; j++)
            if (strcasecmp(track_titles[j], track_titles[i]) < 0) {
                std::swap(track_titles[i], track_titles[j]);
                // Directories move along with their titles, or the chosen title would load another
                // track.
                std::swap(track_dirs[i], track_dirs[j]);
            }
    for (int32_t i = 0; i < track_count && verbose; i++)
        log_printf("%s -> %s\n", track_dirs[i], track_titles[i]);
    settings[setting_track].options = track_titles;
    settings[setting_track].option_count = track_count;
    return track_count;
}

void discover_replays()
{
    char **names = list_file_names();
    growable_array files, shown;
    growable_init(&files, sizeof(char *));
    growable_init(&shown, sizeof(char *));
    for (int32_t i = 0; names && names[i]; i++) {
        const char *name = names[i];
        if (strncmp(name, "demos/", 6) != 0 || !name_ends_with(name, ".krdemo"))
            continue;
        // The "demos/" prefix guarantees a slash.
        const char *base = strrchr(name, '/') + 1;
        const char *dot = strrchr(base, '.');
        char *file = copy_range(name, strlen(name));
        // Only the last extension is cut: "demos/a.b.krdemo" is shown as "a.b".
        char *display = copy_range(base, dot ? (size_t)(dot - base) : strlen(base));
        if (!growable_append(&files, &file) || !growable_append(&shown, &display))
            fatal_out_of_memory();
        if (verbose)
            log_printf("%s -> %s\n", file, display);
    }
    demo_count = files.count;
    demo_files = (const char **)files.data;
    demo_names = (const char **)shown.data;
}

void discover_series()
{
    char **names = list_file_names();
    for (int32_t i = 0; names && names[i]; i++)
        if (name_ends_with(names[i], ".series"))
            read_points_series(names[i]);
}

void build_video_mode_list()
{
    const video_mode *modes = get_video_modes();
    // Only modes with the colour depth of the first are listed, so a size is not repeated for each
    // depth. A width of 0 ends the mode list.
    int32_t reference = modes && modes[0].width ? modes[0].bits_per_pixel : 0;
    int32_t listed = 0;
    for (int32_t i = 0; modes && modes[i].width; i++)
        if (modes[i].bits_per_pixel == reference)
            listed++;
    // The loop that fills the block must skip the same modes as the counting loop above, since
    // this count sizes it. Three listed modes make five entries but only three texts.
    int32_t count = 2 + listed;
    // One block: the sizes, the item pointers, then the texts.
    size_t text_size = 24;
    size_t sizes_bytes = (size_t)count * sizeof(video_mode_size);
    size_t items_bytes = (size_t)count * sizeof(char *);
    char *block = (char *)xmalloc(sizes_bytes + items_bytes + (size_t)listed * text_size);
    video_mode_size *sizes = (video_mode_size *)block;
    // The pointers follow the sizes directly, so the sizes must add up to a multiple of a
    // pointer's alignment.
    const char **items = (const char **)(block + sizes_bytes);
    char *texts = block + sizes_bytes + items_bytes;
    items[0] = "Default Fullscreen";
    items[1] = "Windowed";
    // The two fixed entries carry no size: fullscreen passes 0 by 0 on to the window, and windowed
    // uses xres and yres.
    sizes[0] = sizes[1] = video_mode_size{0, 0};
    int32_t n = 2;
    for (int32_t i = 0; modes && modes[i].width; i++) {
        if (modes[i].bits_per_pixel != reference)
            continue;
        char *text = texts + (size_t)(n - 2) * text_size;
        // Two 32-bit numbers of up to 11 characters, the "x" and the terminator come to exactly
        // 24.
        snprintf(text, text_size, "%dx%d", modes[i].width, modes[i].height);
        items[n] = text;
        sizes[n] = video_mode_size{modes[i].width, modes[i].height};
        n++;
    }
    // Frees the previous sizes, items and texts together. The setting still points at the old
    // items until it is given the new ones below.
    free((void *)video_mode_sizes);
    video_mode_sizes = sizes;
    video_mode_items = items;
    video_mode_count = count;
    settings[setting_video_mode].options = items;
    settings[setting_video_mode].option_count = count;
}

void check_fixed_files()
{
    ripemd160_state state;
    ripemd160_init(&state);
    for (const char *name : fixed_file_names) {
        stream *s = open_file(name, "rb");
        // A file that can't be opened adds nothing to the stream.
        if (!s)
            continue;
        uint8_t block[1024];
        for (int32_t n; (n = stream_read(s, block, sizeof block)) > 0;)
            ripemd160_update(&state, block, (size_t)n);
        close_file(s);
    }
    ripemd160_final(&state);
    char hex[41];
    for (int i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", state.digest[i]);
    // The digest is written as 40 lower-case hex digits, and the build setting has to use the same
    // form to match.
    fixed_files = strcmp(hex, fixed_files_digest) == 0;
}

void init_render_state()
{
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    // Rows are packed without padding. With the default alignment of 4, a row of five 3-byte
    // pixels would be taken as 16 bytes, not 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly)
        glShadeModel(GL_FLAT);
    load_fonts();
    tach_texture = load_texture("!@tach.png");
    shifter_texture = load_texture("!@shifter.png");
    pitboard_texture = load_texture("!@pitboard.png");
    splash_texture = load_texture("!@title.png");
}

void derive_render_settings()
{
    const setting *s = settings;
    // The setting is a divisor, so it must not be 0. A higher value gives a smaller scale: 4 gives
    // 0.03125.
    ground_detail_scale = (float)(0.125 / s[setting_ground_detail].value);
    // Turned round, so that the highest setting gives the lowest number: 10 becomes 0 and 7
    // becomes 3.
    ground_texture_detail = (int32_t)std::clamp(10 - s[setting_ground_texture_detail].value, 0.0, 10.0);
    // Each choice doubles the size: index 0 is 32 and index 3 is 256.
    ground_texture_size = 32 << choice_index(setting_ground_texture_dim);
    double scale = std::clamp(100 - s[setting_model_detail].value, 0.0, 100.0) * 0.02;
    // Linear up to 1 and cubed above it, the two meeting at a setting of 50. A setting of 75 gives
    // 0.5, and 0 gives 2 cubed, which is 8.
    lod_scale = (float)(scale > 1 ? scale * scale * scale : scale);
    // Falls from 50 at a setting of 10 or less to 0 at 30 or more; 20 gives 25.
    lod_bias = (float)(50 - 50 * std::clamp((s[setting_model_detail].value - 10) * 0.05, 0.0, 1.0));
    texture_detail = (int32_t)std::clamp(10 - s[setting_model_texture_detail].value, 0.0, 10.0);
    roost_density = (int32_t)s[setting_roost_density].value;
    texture_compress = choice_index(setting_texture_compress);
    reflections = choice_index(setting_reflections);
}

namespace {

// Graphics variant lists for the four graphics choices.
void build_variant_lists()
{
    // This order is shared with selected_graphics_path and with the prefixes below, and index 2
    // must stay the bike for rebuild_bike_graphics.
    const setting_id choices[4] = {setting_rider_texture, setting_head_texture, setting_bike_texture,
                                   setting_wheel_texture};
    const char *prefixes[4] = {"rider_body-", "rider_head-", bike_graphics_prefix(choice_text(setting_bike)),
                               "wheels-"};
    for (int i = 0; i < 4; i++) {
        list_graphics_variants(&variant_lists[i][0], &variant_lists[i][1], prefixes[i]);
        // With no variants found, the setting keeps the options it had.
        if (variant_lists[i][1].count > 0) {
            settings[choices[i]].options = (const char *const *)variant_lists[i][1].data;
            settings[choices[i]].option_count = variant_lists[i][1].count;
            settings[choices[i]].value = 0;
        }
    }
}

} // namespace

void rebuild_bike_graphics()
{
    // Without any variant the choice still offers the bike's own look.
    static const char *const default_only[] = {"default"};
    growable_array *lists = variant_lists[2];
    list_graphics_variants(&lists[0], &lists[1], bike_graphics_prefix(choice_text(setting_bike)));
    setting &c = settings[setting_bike_texture];
    if (lists[1].count > 0) {
        c.options = (const char *const *)lists[1].data;
        c.option_count = lists[1].count;
    } else {
        c.options = default_only;
        c.option_count = 1;
    }
    // An index into the previous bike's variants means nothing in the new list.
    c.value = 0;
}

namespace {

void select_track_choice()
{
    // A track already held in track_dir goes before the configured one. If neither is listed, the
    // setting stays as it was.
    int32_t listed = find_track_index(track_dir ? track_dir : config_track);
    if (listed >= 0)
        settings[setting_track].value = listed;
}

window *open_main_window(main_state *state)
{
    int32_t index = choice_index(setting_video_mode);
    int32_t width, height, flags = state->options.colour_depth;
    if (index == 1) {
        width = xres;
        height = yres;
    } else {
        bool valid = index >= 0 && index < video_mode_count;
        // An index outside the list asks for 0 by 0, just like the default fullscreen entry.
        width = valid ? video_mode_sizes[index].width : 0;
        height = valid ? video_mode_sizes[index].height : 0;
        flags |= 0x200;
    }
    state->video_mode = index;
    return open_gl_window("Kestrun", width, height, flags, 0, 16, 0, 0);
}

void open_sound(main_state *state)
{
    if (state->options.record_audio) {
        state->audio_record = open_file(state->options.record_audio, "wb");
        if (!state->audio_record) {
            // Said where a player who started it from a shell looks, and in the log.
            fprintf(stderr, "Can't open \"%s\" for audio recording\n", state->options.record_audio);
            log_printf("Can't open \"%s\" for audio recording\n", state->options.record_audio);
            // With the option cleared and no record file, the code below falls back to ordinary
            // sound.
            state->options.record_audio = nullptr;
        }
    }
    // Recording takes precedence over the no-sound option.
    if (state->audio_record) {
        audio_out = open_audio_readback(main_window, record_rate, audio_block_frames);
    } else if (!state->options.no_sound) {
        audio_out = open_audio(main_window);
    }
}

void set_up_gl()
{
    // Comes first, because the strings and capability flags read below are filled by it.
    load_gl_extensions();
    log_printf("GL_VENDOR: %s\n", gl_vendor);
    log_printf("GL_RENDERER: %s\n", gl_renderer);
    log_printf("GL_VERSION: %s\n", gl_version);
    log_printf("GL_EXTENSIONS: %s\n", gl_extensions);
    shader_capable = has_fragment_shader && texture_units >= 4;
    fbo_available = has_framebuffer_object;
    if (choice_index(setting_ground_mipmaps) == 0)
        ground_mipmaps = 0;
    if (choice_index(setting_use_shader) == 1 && shader_capable)
        use_shader = build_shader_programs();
    else
        use_shader = 0;
    int32_t method = choice_index(setting_render_texture);
    // Depends on use_shader being settled above: methods 3 and 4 get terrain shaders only if the
    // programs were built.
    terrain_shaders = (method == 3 || method == 4) ? use_shader : 0;
}

void resolve_binding(control_binding *b)
{
    // A key name wins over an axis name, and a binding with neither is left as it is.
    if (b->key_name)
        lookup_key(main_window, &b->key_code, b->key_name);
    else if (b->axis_name)
        b->axis = open_axis(main_window, b->axis_name);
}

void set_up_input(main_state *state)
{
    state->cursor_x = open_axis(main_window, "cursor-x");
    state->cursor_y = open_axis(main_window, "cursor-y");
    // The twelve control_map rows and the eight global keys are all the bindings.
    for (control_binding &b : control_bindings)
        resolve_binding(&b);
    struct {
        int32_t *code;
        const char *name;
    } const keys[] = {
        {&menu_keys.key_up, "up"},          {&menu_keys.key_down, "down"},
        {&menu_keys.key_left, "left"},      {&menu_keys.key_right, "right"},
        {&menu_keys.key_enter, "enter"},    {&menu_keys.key_keypad_enter, "keypad enter"},
        {&menu_keys.key_esc, "esc"},        {&menu_keys.key_pause, "pause"},
        {&menu_keys.key_select, "cursor-left"}, {&menu_keys.key_context, "cursor-right"},
        {&menu_keys.key_page_up, "page up"}, {&menu_keys.key_page_down, "page down"},
    };
    for (const auto &k : keys)
        lookup_key(main_window, k.code, k.name);
}

// A race the server starts: its table of slots, our Record Demo setting.
void restart_server_race(const int32_t *entrants, int32_t limit, int32_t laps)
{
    // The second argument says this is no replay. The last is 0 where kestrun_main passes the
    // skill of the computer riders.
    restart_race(entrants, 0, choice_index(setting_record), limit, laps, 0);
}

// The rider page's values, sent to the server as the rider information.
void local_rider_info(slot_rider_info *out)
{
    out->bike = choice_text(setting_bike);
    // The fields receive pointers into the settings and variant lists, not copies, so they must be
    // used before those lists change. A graphics field is nullptr when no variant is selected.
    out->body_graphics = selected_graphics_path(0);
    out->head_graphics = selected_graphics_path(1);
    out->bike_graphics = selected_graphics_path(2);
    out->wheel_graphics = selected_graphics_path(3);
    out->number = settings[setting_number].text;
    out->name = settings[setting_name].text;
}

int32_t rider_info_page_open()
{
    return menu_page == page_chooser || menu_page == page_bike_setup;
}

int32_t arcade_setting()
{
    return choice_index(setting_arcade) == 1;
}

} // namespace

// Lets the network, simulation and track code call back into the game through function pointers.
// kestrun_main does this first, before that code can need them.
void install_hooks()
{
    net_hooks.restart_server_race = restart_server_race;
    net_hooks.local_rider_info = local_rider_info;
    net_hooks.rider_info_page_open = rider_info_page_open;
    net_hooks.store_gate_tick = store_gate_tick;
    net_hooks.rewind_gates = rewind_gates;
    net_hooks.update_standings = update_standings;
    net_hooks.arcade_setting = arcade_setting;
    aim_point_hook = rider_aim_point;
    track_hooks.draw_loading_screen = show_loading_message;
    track_hooks.read_editor_data = read_edinfo;
    track_hooks.free_editor_data = free_editor_data;
}

namespace {

// Overwrites the rider pointers without releasing anything, so it suits only a table that holds no
// riders yet. It has to come before the first restart_race, which takes lineup.
void empty_race_table(bool have_replay)
{
    for (int32_t i = 0; i < rider_slot_count; i++) {
        riders[i] = nullptr;
        rider_kinds[i] = 1;
        lineup[i] = 0;
    }
    standings_count = 0;
    // The first race shows one computer rider riding.
    if (!have_replay)
        lineup[0] = 2;
}

void shut_down(main_state *state)
{
    // The goodbye needs the open socket, so it goes out before the client state is reset.
    if (net_socket != -1)
        send_disconnect();
    reset_network_client();
    end_race_session();
    close_world();
    drop_axis(state->cursor_x);
    drop_axis(state->cursor_y);
    state->cursor_x = state->cursor_y = nullptr;
    for (control_binding &b : control_bindings) {
        drop_axis(b.axis);
        b.axis = nullptr;
    }
    if (audio_out) {
        close_audio(audio_out);
        audio_out = nullptr;
    }
    // Ended after the audio output is closed, so the output can no longer feed the file.
    if (state->audio_record)
        end_audio_recording(state, false);
    if (main_window) {
        // Axes and sound were opened on this window, so they are released before it.
        close_gl_window(main_window);
        main_window = nullptr;
    }
    free_engine_sound_tables();
    write_config();
    close_log();
    shutdown_sockets();
    sleep_for(1, 0);
}

} // namespace

void create_world()
{
    for (growable_array &list : statue_merge_lists)
        growable_init(&list, sizeof(int32_t));
    growable_init(&camera_keys, camera_key_size);
    track_terrain = &terrain_storage;
    // Has to precede every other ODE call.
    dInitODE2(0);
    ode_started = 1;
    ode_world = dWorldCreate();
    // Gravity pulls along negative y, so y is up throughout the simulation.
    dWorldSetGravity(ode_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    start_contact_workers(default_contact_threads());
}

void close_world()
{
    // The worker count is brought back to 1 while the world and the contact group still exist.
    start_contact_workers(1);
    if (ode_started) {
        // The group goes before the world, because its joints belong to that world.
        if (contact_group)
            dJointGroupDestroy(contact_group);
        if (ode_world)
            dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        dCloseODE();
        ode_started = 0;
    }
    for (growable_array &list : statue_merge_lists)
        growable_free(&list);
    growable_free(&camera_keys);
}

int kestrun_main(int argc, char **argv)
{
    main_state *state = &run;
    install_hooks();
    copy_control_map(state->control_map);
    state->options = run_options{};
    // Standard output needs no binary mode here: there is no text mode.
    // A video reader that goes away must not end the game: writes fail instead.
    signal(SIGPIPE, SIG_IGN);

    if (!check_data_pack()) {
        // Said on stderr and in the log as well, and the exit reports failure.
        show_error_box("Problem starting Kestrun", "Can't find game data\n");
        return 1;
    }
    // Reads game data, so it follows the check for the data pack.
    check_fixed_files();
    memset(server_history, 0, sizeof server_history);
    clear_console_lines();
    build_video_mode_list();
    detect_mmx();
    if (!has_mmx)
        log_printf("This CPU does not have MMX!\n");
    apply_stability_presets((int32_t)settings[setting_stability].value);
    apply_graphics_preset(0);
    build_variant_lists();
    track_lighting = default_lighting;
    // Comes after the presets and variant lists, which write defaults into the settings; in the
    // other order they would overwrite saved values.
    read_config();

    // Skips the program name, and also copes with an argc of 0.
    argument_cursor cursor{argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0), 0};
    track_dir = nullptr;
    track_title = nullptr;
    reset_engine_voices();
    clear_replay_bike_names();
    derive_render_settings();

    int code = parse_command_line(&cursor, &state->options);
    // A negative code means carry on. Anything else is the exit code, returned without shut_down
    // because no window, sound or world exists yet.
    if (code >= 0) {
        if (state->options.open_home)
            open_user_folder();
        return code;
    }
    if (!discover_tracks()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    discover_replays();
    discover_series();
    // Looks the track up by its index, so the list must have been found and sorted.
    select_track_choice();

    main_window = open_main_window(state);
    if (!main_window)
        return 1;
    open_sound(state);

    int tries = 0;
    // The try that succeeds leaves its frame open: the set-up below draws into it, and end_frame
    // closes it.
    while (!begin_frame(main_window)) {
        if (++tries >= drawable_tries) {
            shut_down(state);
            return 0;
        }
        // A sixteenth of a second per try, which over 161 waits makes about ten seconds.
        sleep_for(0, 62500);
    }
    set_up_gl();
    glClear(GL_COLOR_BUFFER_BIT);
    init_render_state();
    if (!end_frame(main_window)) {
        shut_down(state);
        return 0;
    }
    set_up_input(state);
    create_world();

    bool have_replay = playback_file != nullptr;
    // Opened only to learn which track the replay was ridden on, which then replaces any other
    // choice, and closed again before the race starts.
    if (have_replay && open_replay_reader()) {
        track_dir = replay_track;
        close_replay_reader();
    }
    empty_race_table(have_replay);
    // Here track_dir only tells that a track was asked for. Without one no race is started at this
    // point.
    if (track_dir) {
        track_dir = nullptr;
        restart_race(lineup, have_replay ? 1 : 0, 0, 0, 1000, choice_index(setting_skill));
    }
    playback_file = nullptr;
    state->view_mode = view_rider;
    window_width = xres;
    window_height = yres;
    // With a server address given, no menu page is open at the start.
    menu_page = server_address ? -1 : 0;
    menu_focus = 0;

    state->timing = frame_timing{};
    // Starting from the present time keeps the first frame from being measured from zero.
    state->timing.last_time = platform_frame_clock.read(platform_frame_clock.context);
    run_main_loop(state);
    shut_down(state);
    return 0;
}
