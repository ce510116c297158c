// A computer rider on flat ground made in memory, with a line store read
// from a timing_gates file and lines made in the test, and the log kept.
#pragma once

#include "autopilot_fixture.h"
#include "sim/riding_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace autopilot_test {

class computer_rider : public sim_test::riding {
protected:
    std::unique_ptr<track_test::track_folder> folder;
    kr_test::temp_dir logs;
    rider *r = nullptr;

    void SetUp() override
    {
        riding::SetUp();
        saved_verbose_ = verbose;
        verbose = 0;
        race_tick = 0;
        start_tick = 1800;
        start_ready_tick = 640;
        standings_count = 0;
        lines_file_index = -1;
        setenv("VELK_LOGFILE", logs.file("log.txt").c_str(), 1);
        reset_log_for_tests();
    }
    void TearDown() override
    {
        for (rider *&slot : riders)
            slot = nullptr;
        close_log();
        reset_log_for_tests();
        unsetenv("VELK_LOGFILE");
        free_timing_gates();
        folder.reset();
        verbose = saved_verbose_;
        riding::TearDown();
    }

    /// A store of `first` + `normal` stored segments, allocated empty, with
    /// the gates of `gates_text` unless `text` is given.
    void make_store(int32_t first, int32_t normal, const std::string &text = "")
    {
        folder = std::make_unique<track_test::track_folder>("computer");
        folder->write("timing_gates", text.empty() ? gates_text(first, normal) : text);
        ASSERT_EQ(read_timing_gates(folder->file("timing_gates").c_str()), 1);
        ASSERT_NE(segment_lines, nullptr);
    }
    static line_slot *slots(int32_t segment) { return &segment_lines[segment * lines_per_segment]; }

    /// A computer rider of `personality` at rest at (x, z) facing -z.
    rider *add_computer_rider(float x, float z, const char *personality = "steady")
    {
        rider *b = add_bike(x, z);
        set_rider_personality(b, personality);
        if (!r)
            r = b;
        return b;
    }
    /// Appends a path point (frame height 1.5 ft above the flat ground).
    static void add_point(rider *b, float x, float z, float speed, float lean = 0.0f)
    {
        line_sample p = {x, 1.5f, z, speed, lean};
        growable_append(&b->path, &p);
    }
    static const line_sample &point(const rider *b, int32_t i) { return ((const line_sample *)b->path.data)[i]; }

    /// Turns the frame body to heading `yaw` (0 faces -z, positive turns
    /// left) and lean `lean` (positive to the left), moving at `speed` along
    /// its heading.
    static void pose_frame(rider *b, float yaw, float lean, float speed)
    {
        dBodyID frame = b->bodies[body_frame];
        dMatrix3 turn, tilt, R;
        dRFromAxisAndAngle(turn, 0, 1, 0, yaw);
        dRFromAxisAndAngle(tilt, 0, 0, 1, lean);
        dMultiply0(R, turn, tilt, 3, 3, 3);
        dBodySetRotation(frame, R);
        dBodySetLinearVel(frame, -std::sin(yaw) * speed, 0, -std::cos(yaw) * speed);
        dBodySetAngularVel(frame, 0, 0, 0);
    }
    static void place_frame(rider *b, float x, float z)
    {
        dBodySetPosition(b->bodies[body_frame], x, 1.5, z);
    }

    std::string log_text()
    {
        close_log();
        std::string text = kr_test::read_file(logs.file("log.txt"));
        setenv("VELK_LOGFILE", (">>" + logs.file("log.txt")).c_str(), 1);
        reset_log_for_tests();
        return text;
    }

private:
    int32_t saved_verbose_ = 0;
};

} // namespace autopilot_test
