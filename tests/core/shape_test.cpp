/*
 * Checks the loader for collision shapes: the text format, the limits on values, the bounding
 * radius and the sharing of files already read. A file is a sphere count followed by seven numbers
 * per sphere, in order centre, radius, friction, spring and damper. load_shape() returns a private
 * copy that the test releases with free(), while the template behind it comes from
 * load_shape_template(), is shared and is never freed here. Templates are remembered by name, so a
 * test needs a fresh name for each new text.
 */
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A count of 0 is a valid shape and not a failure, so the result must not be null, and the radius
// must be 0 although there is no sphere to measure.
TEST(shape, empty_shape_has_no_spheres_and_zero_radius)
{
    kr_test::temp_dir dir;
    dir.write("empty.shp", "0\n");
    collision_shape *shape = load_shape(dir.file("empty.shp").c_str());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->sphere_count, 0);
    EXPECT_EQ(get_shape_radius(shape), 0.0f);
    EXPECT_EQ(get_shape_name(shape), dir.file("empty.shp"));
    free(shape);
}

TEST(shape, spheres_in_any_layout_and_bounding_radius)
{
    kr_test::temp_dir dir;
    // One number per line, then two on a line, then trailing text that is ignored.
    dir.write("ball.shp", "2\n3\n4\n0\n1 0.5 1000 20\n-0.5 0 0 0.25\n0.8 2e3 1.5e1 rest is ignored");
    // Line breaks carry no meaning: the reader takes numbers in order and stops after the last
    // damper, which is why the trailing words do no harm.
    collision_shape *shape = load_shape(dir.file("ball.shp").c_str());
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->sphere_count, 2);
    EXPECT_FLOAT_EQ(shape->spheres[0].centre[0], 3.0f);
    EXPECT_FLOAT_EQ(shape->spheres[0].centre[1], 4.0f);
    EXPECT_FLOAT_EQ(shape->spheres[0].radius, 1.0f);
    EXPECT_FLOAT_EQ(shape->spheres[0].friction, 0.5f);
    EXPECT_FLOAT_EQ(shape->spheres[0].spring, 1000.0f);
    EXPECT_FLOAT_EQ(shape->spheres[0].damper, 20.0f);
    EXPECT_FLOAT_EQ(shape->spheres[1].centre[0], -0.5f);
    EXPECT_FLOAT_EQ(shape->spheres[1].spring, 2000.0f);
    EXPECT_FLOAT_EQ(shape->spheres[1].damper, 15.0f);
    // (3, 4, 0) with radius 1 reaches 6.
    EXPECT_FLOAT_EQ(get_shape_radius(shape), 6.0f);
    free(shape);
}

TEST(shape, copies_share_one_read_and_move_independently)
{
    kr_test::temp_dir dir;
    dir.write("pair.shp", "1  1 2 3  0.5 0.7 100 10");
    std::string name = dir.file("pair.shp");
    collision_shape *a = load_shape(name.c_str());
    ASSERT_NE(a, nullptr);
    // The second load must come from the cache: the file is gone.
    std::remove(name.c_str());
    collision_shape *b = load_shape(name.c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, b);
    // Two copies, one template: both point to the same shape, and asking for the template by name
    // gives that pointer again.
    EXPECT_EQ(a->template_shape, b->template_shape);
    ASSERT_NE(a->template_shape, nullptr);
    EXPECT_EQ(a->template_shape, load_shape_template(name.c_str()));
    EXPECT_EQ(0, memcmp(a->spheres, b->spheres, sizeof(shape_sphere)));
    EXPECT_STREQ(a->name, b->name);
    // The names are equal as text but stored apart, so freeing one copy cannot take away the
    // other's name.
    EXPECT_NE(a->name, b->name);
    // The spheres lie directly behind the header in the same block, so a single free() releases
    // both.
    EXPECT_EQ((void *)a->spheres, (void *)(a + 1));

    // Moving a sphere in one copy must reach neither the other copy nor the template, or later
    // loads would start from the moved position.
    a->spheres[0].centre[0] = 50.0f;
    EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 1.0f);
    EXPECT_FLOAT_EQ(a->template_shape->spheres[0].centre[0], 1.0f);
    free(a);
    free(b);
}

TEST(shape, names_differing_in_case_are_separate_templates)
{
    // The two files can only exist side by side on a file system that tells upper and lower case
    // apart. The different radii show that each name got its own contents.
    kr_test::temp_dir dir;
    dir.write("Rock.shp", "1 0 0 0 1 1 1 1");
    dir.write("rock.shp", "1 0 0 0 2 1 1 1");
    collision_shape *upper = load_shape_template(dir.file("Rock.shp").c_str());
    collision_shape *lower = load_shape_template(dir.file("rock.shp").c_str());
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_FLOAT_EQ(upper->spheres[0].radius, 1.0f);
    EXPECT_FLOAT_EQ(lower->spheres[0].radius, 2.0f);
}

TEST(shape, failed_load_is_not_remembered)
{
    kr_test::temp_dir dir;
    std::string name = dir.file("late.shp");
    // The first load fails because the file does not exist yet. If that failure were cached under
    // the name, the second load would still return null.
    EXPECT_EQ(load_shape(name.c_str()), nullptr);
    dir.write("late.shp", "0");
    collision_shape *shape = load_shape(name.c_str());
    EXPECT_NE(shape, nullptr);
    free(shape);
}

TEST(shape, malformed_files_fail_the_load)
{
    // Finite numbers can fail too: the radius must be above 0 and at most 100, and the count must
    // be plausible. 1e39 and 1e40 are beyond the range of a float, about 3.4e38, so they would be
    // stored as infinity.
    struct {
        const char *what;
        const char *text;
    } cases[] = {
        {"empty file", ""},
        {"no count", "x"},
        {"negative count", "-1"},
        {"absurd count", "2000000000 0 0 0 1 1 1 1"},
        {"last sphere lacks its damper", "2 0 0 0 1 1 1 1  0 0 0 1 1 1"},
        {"letter in a centre", "1 0 y 0 1 1 1 1"},
        {"NaN centre", "1 nan 0 0 1 1 1 1"},
        {"huge centre", "1 1e39 0 0 1 1 1 1"},
        {"zero radius", "1 0 0 0 0 1 1 1"},
        {"negative radius", "1 0 0 0 -1 1 1 1"},
        {"radius above 100 ft", "1 0 0 0 100.5 1 1 1"},
        {"infinite radius", "1 0 0 0 1e40 1 1 1"},
        {"infinite friction", "1 0 0 0 1 1e40 1 1"},
        {"infinite spring", "1 0 0 0 1 1 -1e40 1"},
        {"NaN damper", "1 0 0 0 1 1 1 nan"},
    };
    kr_test::temp_dir dir;
    int n = 0;
    for (const auto &c : cases) {
        // A new name for each case. If a bad text were accepted by mistake, its template would be
        // cached, and a reused name would then spoil the cases after it.
        std::string name = "bad" + std::to_string(n++) + ".shp";
        dir.write(name, c.text);
        EXPECT_EQ(load_shape(dir.file(name).c_str()), nullptr) << c.what;
    }
    // Together with 100.5 in the table this pins the limit down as inclusive.
    dir.write("limit.shp", "1 0 0 0 100 1 1 1");
    collision_shape *limit = load_shape(dir.file("limit.shp").c_str());
    EXPECT_NE(limit, nullptr) << "a radius of exactly 100 ft is allowed";
    free(limit);
}

} // namespace
