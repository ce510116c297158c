// Screenshots and the recorded sound, taken as the main loop takes them:
// the Screenshot key in a tick, the picture from the next frame, and one
// block of the mix per race tick into the audio file.
#include "game/main_state.h"
#include "race_fixture.h"

#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using race_test::race_fixture;

struct recording : race_fixture {
    main_state s;
    double moment = 100.0;

    void SetUp() override
    {
        race_fixture::SetUp();
        if (HasFatalFailure())
            return;
        main_window = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!main_window)
            GTEST_SKIP() << "no display for a GL window";
        copy_control_map(s.control_map);
        for (control_binding &b : control_bindings)
            lookup_key(main_window, &b.key_code, b.key_name);
        lookup_key(main_window, &menu_keys.key_esc, "esc");
        menu_page = -1;
        next_screenshot = 0;
        int32_t code;
        int pressed;
        while (get_input_event(main_window, &code, &pressed)) {
        }
    }
    void TearDown() override
    {
        if (audio_out)
            close_audio(audio_out);
        audio_out = nullptr;
        if (s.audio_record)
            close_file(s.audio_record);
        if (main_window)
            close_gl_window(main_window);
        main_window = nullptr;
        menu_page = -1;
        race_fixture::TearDown();
    }
    void press(int32_t code)
    {
        int32_t seconds = (int32_t)moment;
        window_push_event(main_window, code, 1, seconds, (int32_t)((moment - seconds) * 1e6 + 0.5));
        run_tick(&s, moment, 1000.0);
        moment += 0.01;
    }
    // The first pixel of a PNG as netpbm reads it.
    static std::string first_pixel(const std::string &png)
    {
        std::string ppm = png + ".ppm";
        if (kr_test::run_command("pngtopnm '" + png + "' > '" + ppm + "'") != 0)
            return "";
        std::string all = kr_test::read_file(ppm);
        std::string header = "P6\n64 48\n255\n";
        if (all.compare(0, header.size(), header) != 0)
            return "bad header";
        return all.substr(header.size(), 3);
    }
};

TEST_F(recording, screenshots_number_on_from_the_largest_found_and_show_the_frame)
{
    write_user_file("screenshot001.png", "x");
    write_user_file("screenshot007.png", "x");
    reset_file_index_for_tests();
    build_file_index();
    restart({2});
    s.view_mode = view_rider;

    press(control_bindings[binding_screenshot].key_code);
    ASSERT_EQ(screenshot_waiting(), 8);
    // The next frame, drawn and not yet shown.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    save_screenshot(screenshot_waiting(), 64, 48);
    EXPECT_TRUE(printed("Saved \"screenshot008.png\""));
    std::string png = user_file("screenshot008.png");
    EXPECT_EQ(kr_test::run_command("pngcheck -q '" + png + "'"), 0);
    EXPECT_EQ(first_pixel(png), std::string("\x33\x66\x99", 3));

    // A file that cannot be written is said to be so, never "Saved".
    ASSERT_EQ(symlink("/dev/full", user_file("screenshot009.png").c_str()), 0);
    save_screenshot(9, 64, 48);
    EXPECT_TRUE(printed("Can't save \"screenshot009.png\""));
    EXPECT_FALSE(printed("Saved \"screenshot009.png\""));
}

TEST_F(recording, the_audio_file_holds_one_block_a_tick_as_sox_reads_it)
{
    restart({2});
    s.view_mode = view_rider;
    std::string file = user_file("sound.raw");
    s.audio_record = open_file(file.c_str(), "wb");
    ASSERT_TRUE(s.audio_record);
    audio_out = open_audio_readback(main_window, 88320, 690);
    ASSERT_TRUE(audio_out);
    int32_t first = race_tick;
    for (int i = 0; i < 384; i++)
        run_tick(&s, moment, 1000.0);
    ASSERT_EQ(race_tick - first, 384);
    close_file(s.audio_record);
    s.audio_record = nullptr;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 384 * 1380);
    std::string stat_file = file + ".stat";
    ASSERT_EQ(kr_test::run_command("sox -t raw -e unsigned-integer -b 8 -c 2 -r 88320 '" + file + "' -n stat 2> '" +
                                   stat_file + "'"),
              0)
        << kr_test::read_file(stat_file);
    std::string stat_text = kr_test::read_file(stat_file);
    size_t at = stat_text.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << stat_text;
    EXPECT_NEAR(std::stod(stat_text.substr(at + 17)), 384 * tick_length, 1e-5);

    // A device that takes nothing: the recording stops with one message,
    // the race goes on.
    s.audio_record = open_file("/dev/full", "wb");
    ASSERT_TRUE(s.audio_record);
    for (int i = 0; i < 64; i++)
        run_tick(&s, moment, 1000.0);
    EXPECT_EQ(s.audio_record, nullptr);
    EXPECT_EQ(printed_count("Can't write the audio recording, recording stopped"), 1);
    EXPECT_EQ(race_tick - first, 384 + 64);

    // The last block still in the buffer when the game ends is lost too.
    s.audio_record = open_file("/dev/full", "wb");
    ASSERT_TRUE(s.audio_record);
    run_tick(&s, moment, 1000.0);
    EXPECT_EQ(printed_count("Can't write the audio recording, recording stopped"), 1);
    end_audio_recording(&s, false);
    EXPECT_EQ(s.audio_record, nullptr);
    EXPECT_EQ(printed_count("Can't write the audio recording, recording stopped"), 2);
}

} // namespace
