// Save: every writer in turn, "Saved!" only when each succeeded, the user
// folder only.
#include "editor_fixture.h"

#include "core/files.h"
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Saves a changed track with the 's' key and judges the result by the bytes on disk as well as by
// the status. write_track lays out the input files, load reads them into the global terrain,
// raise_at changes the heights, and files_in takes a copy of a folder to compare before and after.
// An edit comes before each save, because without one a rewritten file could not be told from an
// untouched one. The tests make a writer fail by putting something of the wrong kind in its way.
std::string ppm(int32_t size, uint8_t value)
{
    std::string text = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
    // Three bytes a pixel: 129 * 129 * 3 = 49923 bytes after the header.
    text.append((size_t)size * size * 3, (char)value);
    return text;
}

// A small track's terrain files in `folder` (n = 6, 1 ft cells).
void write_track(const std::string &folder)
{
    fs::create_directories(folder);
    auto write = [&](const std::string &name, const std::string &contents) {
        FILE *f = fopen((folder + "/" + name).c_str(), "wb");
        fwrite(contents.data(), 1, contents.size(), f);
        fclose(f);
    };
    // There is no terrain.png among these files; it appears only with the first save.
    write("terrain.hf", "6 1.0 0 10\n");
    write("shading.ppm", ppm(129, 200));
    write("texturelist", "dirt.png\ngrass.png\n");
    write("tilemap", std::string(64 * 64, '\1'));
}

// The keys are paths relative to the folder, so copies of two folders can be compared. Folders
// themselves are left out, so a file replaced by a folder is missing from the map.
std::map<std::string, std::string> files_in(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = kr_test::read_file(entry.path().string());
    return files;
}

// The editor over a track loaded from its folder, with empty object lists.
class editor_save : public ::testing::Test {
protected:
    // The setup is done here because the terrain comes from disk and not from the in-memory
    // fixture. The widget rects are cleared so that a press at the window's centre reaches the map
    // and not a button.
    editor_save()
    {
        menu_keys = menu_key_codes{};
        menu_keys.key_select = 0x2000;
        window_width = 640;
        window_height = 512;
        mouse_x = 320;
        mouse_y = 256;
        track_lighting = default_lighting;
        for (widget_rect *r : editor_widget_rects)
            if (r)
                *r = widget_rect{-1, -1, -1, -1};
        editor_test::startup_widgets().restore();
    }
    // This body runs before objects_ is destroyed, so the object arrays still exist while the
    // editor's data is freed.
    ~editor_save() override
    {
        free_editor_data();
        free_terrain(&terrain_storage);
        track_terrain = &terrain_storage;
    }
    // When it returns false the gradients have not been read either, so callers must check the
    // result before they edit.
    bool load(const std::string &at_name)
    {
        track_terrain = &terrain_storage;
        if (!load_terrain(&terrain_storage, at_name.c_str(), 1))
            return false;
        read_edinfo(&terrain_storage);
        return true;
    }
    // Depends on the pointer still being at the window's centre, where the constructor put it:
    // moving the view's centre to (x, z) then puts that point under it. One press, one tick and
    // one release make one stroke.
    void raise_at(float x, float z)
    {
        editor_view_centre[0] = x;
        editor_view_centre[1] = z;
        handle_editor_key(menu_keys.key_select, 1);
        update_editor();
        handle_editor_key(menu_keys.key_select, 0);
    }
    track_test::object_arrays objects_;
};

TEST_F(editor_save, a_folder_in_the_way_of_one_file_fails_the_save_and_keeps_the_earlier_files)
{
    track_test::track_folder folder("save");
    write_track(folder.file(""));
    ASSERT_TRUE(load(folder.at_name()));
    raise_at(30, 30);
    EXPECT_EQ(handle_editor_key('s', 1), 1);
    ASSERT_EQ(std::string(editor_status), "Saved!");
    std::map<std::string, std::string> saved = files_in(folder.file(""));
    for (const char *name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "billboards",
                             "timing_gates", "statues"})
        EXPECT_EQ(saved.count(name), 1u) << name;

    fs::remove(folder.file("tilemap"));
    // The folder makes only the tilemap writer fail; the paths of the other files are free.
    fs::create_directory(folder.file("tilemap"));
    saved.erase("tilemap");
    // Raises another place, so that terrain files written by the failed save would differ from the
    // first ones.
    raise_at(70, 80);
    handle_editor_key('s', 1);
    EXPECT_EQ(std::string(editor_status), "Save failed!");
    std::map<std::string, std::string> now = files_in(folder.file(""));
    for (const char *name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm"})
        EXPECT_TRUE(now[name] == saved[name]) << name;
    EXPECT_TRUE(fs::is_directory(folder.file("tilemap")));
}

TEST_F(editor_save, a_track_whose_user_folder_cannot_be_made_is_not_saved_into_the_game_data)
{
    // Game data of this test alone, and a file in the user folder where the
    // track's folder would go.
    kr_test::temp_dir data;
    const std::string name = "shipped-" + std::to_string(getpid());
    write_track(data.file(name));
    const char *saved_home = getenv("KR_HOME");
    // The value is copied because setenv may make the pointer from getenv invalid.
    const std::string saved_value = saved_home ? saved_home : "";
    setenv("KR_HOME", data.path().c_str(), 1);
    // The folders must be looked up again after KR_HOME changes, both here and when it is put
    // back.
    reset_file_index_for_tests();
    const std::string user = get_search_folder(0);
    {
        FILE *f = fopen((user + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("not a folder", f);
        fclose(f);
    }
    const char *saved_dir = track_dir;
    track_dir = name.c_str();
    const std::map<std::string, std::string> shipped = files_in(data.path());

    const bool loaded = load("@" + name);
    // A failed load is not asserted here: the blocking file, track_dir and KR_HOME have to be put
    // back first, or later tests would run with them.
    if (loaded) {
        raise_at(30, 30);
        handle_editor_key('s', 1);
        EXPECT_EQ(std::string(editor_status), "Save failed!");
    }
    const std::map<std::string, std::string> after = files_in(data.path());
    fs::remove(user + name);
    track_dir = saved_dir;
    if (saved_home)
        setenv("KR_HOME", saved_value.c_str(), 1);
    else
        unsetenv("KR_HOME");
    reset_file_index_for_tests();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(after == shipped);
    // The four files of write_track. A save that fell back to this folder would have changed one
    // or added others, such as terrain.png.
    EXPECT_EQ(after.size(), 4u);
}

} // namespace
