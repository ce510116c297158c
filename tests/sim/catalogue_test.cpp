// The bike catalogue: rows in order, torque curves, gears and workshop units.
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

// Checks the bike catalogue against expected values kept here. The main test walks bike_specs and
// the cases table by the same row index, so both must list the same bikes in the same order, and
// it finds gears, peak and zero crossing by scanning each spec's arrays. The other tests look
// bikes up by name and compare written-out curves, single closed-throttle points, sprockets and
// file names. Torque point i stands for i * 500 rpm, which links the rpm columns to array
// positions. The tests only read the catalogue, so their order does not matter.
struct catalogue_case {
    const char *name;
    const char *bike_class;
    int gears;
    // Spring rates in lbf/ft at the two ends of the adjustment range, converted to kgf/mm before
    // they are compared with the display functions.
    float fork_spring_min, fork_spring_max, shock_spring_min, shock_spring_max;
    // zero_rpm marks the first point that is zero or below, so the torque there need not be
    // exactly 0.
    float peak, peak_rpm, zero_rpm;
    float tail[3]; // the points right after the first point <= 0
    // Says how many entries of tail are compared. With 2, the third entry is filler and is never
    // read.
    int tail_count;
    float tail_end; // at 24500 rpm
};

// The position of a row is part of what is tested, so a bike added to the catalogue needs its row
// at the same index here. Reading the first row: the peak of 31 at 7000 rpm is point 14, the curve
// reaches zero at 12000 rpm, point 24, and points 25 and 26 hold -10 and -11.
const catalogue_case cases[] = {
    {"crf450(2013)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 31, 7000, 12000, {-10, -11, 0}, 2, -34},
    {"kx450f(2013)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 31.2f, 7000, 12000, {-10, -11, 0}, 2, -34},
    {"rmz450(2013)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 33.3f, 7500, 12000, {-10, -11, 0}, 2, -34},
    {"yz450f(2013)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 29.7f, 7500, 12000, {-10, -11, 0}, 2, -34},
    {"450sxf(2013)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 33.9f, 7500, 12000, {-10, -11, 0}, 2, -34},
    {"350sxf(2013)", "250f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 27.1f, 8500, 13500, {-13, -14, 0}, 2, -34},
    {"crf450(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 34.6f, 6500, 12000, {-10, -11, 0}, 2, -34},
    {"kx450f(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 35.8f, 6500, 12000, {-10, -11, 0}, 2, -34},
    {"rmz450(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 36.1f, 7000, 12000, {-10, -11, 0}, 2, -34},
    {"yz450f(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 33, 7000, 12000, {-10, -11, 0}, 2, -34},
    {"450sxf(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 35.4f, 7500, 12500, {-11, -12, 0}, 2, -34},
    {"350sxf(2011)", "450f", 5, 376.303f, 913.878f, 2486.29f, 5174.16f, 27.7f, 8000, 12000, {-10, -11, 0}, 2, -34},
    {"250sx(2012)", "250", 5, 322.545f, 860.12f, 2083.1f, 4770.98f, 32.58f, 8000, 10500, {-10, -10.5f, 0}, 2, -23.5f},
    {"cr250(2007)", "250", 5, 322.545f, 860.12f, 2083.1f, 4770.98f, 32.84f, 7500, 10500, {-10, -10.5f, 0}, 2, -23.5f},
    {"kx250(2006)", "250", 5, 322.545f, 860.12f, 2083.1f, 4770.98f, 32.07f, 7500, 10500, {-10, -10.5f, 0}, 2, -23.5f},
    {"rm250(2008)", "250", 5, 322.545f, 860.12f, 2083.1f, 4770.98f, 31.51f, 7500, 10500, {-10, -10.5f, 0}, 2, -23.5f},
    {"yz250(2012)", "250", 5, 322.545f, 860.12f, 2083.1f, 4770.98f, 29.9f, 7500, 10500, {-10, -10.5f, 0}, 2, -23.5f},
    {"crf250(2013)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.65f, 9000, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"kx250f(2013)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.18f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"rmz250(2013)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.52f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"yz250f(2013)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.68f, 8000, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"250sxf(2013)", "250f", 6, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.87f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"crf250(2009)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 20.39f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"kx250f(2009)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.79f, 8000, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"rmz250(2009)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 20.24f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"yz250f(2009)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 20.07f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"250sxf(2009)", "250f", 6, 335.984f, 873.56f, 2217.5f, 4905.37f, 20.19f, 8500, 14000, {-13.5f, -14, 0}, 2, -23.5f},
    {"crf250(2008)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.1f, 9500, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"kx250f(2008)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19, 8500, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"rmz250(2008)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.3f, 8500, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"yz250f(2008)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19, 8500, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"cr125", "125", 5, 322.545f, 860.12f, 1814.32f, 4502.19f, 15.97f, 10000, 13000, {0, -1, -1}, 3, -11},
    {"kx125", "125", 6, 322.545f, 860.12f, 1814.32f, 4502.19f, 16.81f, 9500, 13000, {0, -1, -1}, 3, -11},
    {"rm125", "125", 6, 322.545f, 860.12f, 1814.32f, 4502.19f, 16.51f, 10500, 14000, {-1, -2, -2}, 3, -11},
    {"yz125", "125", 6, 322.545f, 860.12f, 1814.32f, 4502.19f, 15.86f, 10000, 13000, {0, -1, -1}, 3, -11},
    {"125sx", "125", 6, 322.545f, 860.12f, 1814.32f, 4502.19f, 17.41f, 10500, 13000, {0, -1, -1}, 3, -11},
    {"crf250(2007)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19, 8000, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"kx250f(2007)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.6f, 8000, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"rmz250(2007)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 19.9f, 8000, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"yz250f(2007)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.3f, 8000, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"yz250f_se(2006)", "250f", 5, 335.984f, 873.56f, 2217.5f, 4905.37f, 18.3f, 8000, 13500, {-13, -13.5f, 0}, 2, -23.5f},
    {"rs50cr", "50", 6, 309.106f, 846.681f, 1814.32f, 4502.19f, 4.31f, 9500, 13500, {-0.5f, -0.5f, 0}, 2, -5.5f},
    {"rs50kx", "50", 6, 309.106f, 846.681f, 1814.32f, 4502.19f, 4.31f, 9500, 13500, {-0.5f, -0.5f, 0}, 2, -5.5f},
    {"rs50rm", "50", 6, 309.106f, 846.681f, 1814.32f, 4502.19f, 4.31f, 9500, 13500, {-0.5f, -0.5f, 0}, 2, -5.5f},
    {"rs50yz", "50", 6, 309.106f, 846.681f, 1814.32f, 4502.19f, 4.31f, 9500, 13500, {-0.5f, -0.5f, 0}, 2, -5.5f},
};

// kgf/mm per lbf/ft, from the pound and the foot.
const double kgf_mm_per_lbf_ft = 0.45359237 / 304.8;

// The cast truncates, which loses nothing as long as the rpm is a multiple of 500, as in the
// table: 8500 gives 17.
int rpm_index(float rpm) { return (int)(rpm / 500); }

TEST(BikeCatalogue, RowsInOrderWithTheirCurvesGearsAndDisplays)
{
    // One index runs through both tables, so a differing row count has to stop the build rather
    // than read past the shorter one.
    static_assert(sizeof cases / sizeof cases[0] == bike_spec_count);
    for (int row = 0; row < bike_spec_count; row++) {
        const catalogue_case &c = cases[row];
        const bike_spec *spec = bike_specs[row];
        SCOPED_TRACE(c.name);
        // An assertion that ends the test, because the lines below dereference spec.
        ASSERT_NE(spec, nullptr);
        EXPECT_STREQ(spec->name, c.name);
        EXPECT_STREQ(spec->bike_class, c.bike_class);
        // Compares pointers: lookup must return the catalogue's own entry, and a second entry with
        // the same name earlier in the list would show up here.
        EXPECT_EQ(find_bike_spec(c.name), spec);

        // Gears: the present ones first, absent trailing slots <= 0.
        int gears = 0;
        // The bound is tested before the ratio, so a gearbox that fills all the slots does not
        // read past the array.
        while (gears < gear_slot_count && spec->gear_ratios[gears] > 0)
            gears++;
        EXPECT_EQ(gears, c.gears);
        // A positive ratio after a gap would be missed by the count above, so the remaining slots
        // are checked one by one.
        for (int g = gears; g < gear_slot_count; g++)
            EXPECT_LE(spec->gear_ratios[g], 0);

        // Full throttle: flat start, peak, first point <= 0, steady tail.
        const float *open = spec->open_throttle_torque;
        // The 50 class idles along at 1, and the other classes at 5, for points 0 to 3, which is 0
        // to 1500 rpm.
        float base = strcmp(c.bike_class, "50") == 0 ? 1.0f : 5.0f;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(open[i], base) << "point " << i;
        int peak = 0;
        // The strict comparison keeps the first of equal maxima, so a flat top would count at its
        // lowest rpm.
        for (int i = 1; i < torque_point_count; i++)
            if (open[i] > open[peak])
                peak = i;
        EXPECT_EQ(peak, rpm_index(c.peak_rpm));
        // The table gives peaks to two decimals while some curves carry three: 32.58 stands for
        // 32.583 on the 250sx(2012). The tolerance covers that rounding.
        EXPECT_NEAR(open[peak], c.peak, 0.005);
        int zero = 0;
        // Stops at the first point that is not positive. This index anchors the tail checks that
        // follow.
        while (zero < torque_point_count && open[zero] > 0)
            zero++;
        EXPECT_EQ(zero, rpm_index(c.zero_rpm));
        // The rm125 curve steps from a positive value straight to -1, whereas the other rows have
        // a point of exactly 0.
        EXPECT_EQ(open[zero], strcmp(c.name, "rm125") == 0 ? -1.0f : 0.0f);
        // For the cr125, zero is 26 (13000 rpm), so points 27, 28 and 29 must be 0, -1 and -1.
        for (int k = 0; k < c.tail_count; k++)
            EXPECT_FLOAT_EQ(open[zero + 1 + k], c.tail[k]) << "tail point " << k;
        // Once torque has run out it may stay level, as with the two -0.5 points of the 50 class,
        // but it must not rise again.
        for (int i = zero + 1; i < torque_point_count; i++)
            EXPECT_LE(open[i], open[i - 1]) << "tail point " << i;
        // The last point belongs to 24500 rpm, index 49, so this also ties the curve length to 50
        // points.
        EXPECT_FLOAT_EQ(open[torque_point_count - 1], c.tail_end);

        // Workshop units: half of the fork's rate per leg, preload and oil in mm.
        double fork_mid = (c.fork_spring_min + c.fork_spring_max) / 2.0;
        // The midpoints serve as the expected rate at setting 0.5, which holds only if the rate
        // runs linearly from minimum to maximum.
        double shock_mid = (c.shock_spring_min + c.shock_spring_max) / 2.0;
        // For the crf450(2013) the middle is about 645.09 lbf/ft, which is 0.96 kgf/mm for the
        // whole fork and 0.48 for one leg.
        EXPECT_NEAR(fork_spring_rate_display(spec, 0.5f), fork_mid * kgf_mm_per_lbf_ft / 2, 1e-5);
        // Settings outside 0 to 1 must be clamped: -3 gives the minimum rate here, and 7 gives the
        // maximum below.
        EXPECT_NEAR(fork_spring_rate_display(spec, -3), c.fork_spring_min * kgf_mm_per_lbf_ft / 2,
                    1e-5);
        EXPECT_NEAR(fork_spring_rate_display(spec, 7), c.fork_spring_max * kgf_mm_per_lbf_ft / 2,
                    1e-5);
        // The shock's rate is not halved, unlike the fork's. For the crf450(2013) the middle of
        // the range comes to about 5.7 kgf/mm.
        EXPECT_NEAR(shock_spring_rate_display(spec, 0.5f), shock_mid * kgf_mm_per_lbf_ft, 1e-4);
        EXPECT_NEAR(shock_spring_rate_display(spec, 2), c.shock_spring_max * kgf_mm_per_lbf_ft,
                    1e-4);
        EXPECT_NEAR(fork_preload_display(spec, 1), 25.4, 1e-3);       // 1 inch
        // The oil level runs downwards: setting 0 shows the larger distance and setting 1 the
        // smaller. These display values are the same for every bike in the table.
        EXPECT_NEAR(fork_oil_level_display(spec, 0), 127.0, 1e-3);    // 5 inches
        EXPECT_NEAR(fork_oil_level_display(spec, 1), 76.2, 1e-3);     // 3 inches
        // 4.191 mm is 0.165 inch.
        EXPECT_NEAR(shock_preload_display(spec, 0.5f), 4.191, 1e-3);
    }
    // The list ends with a null entry after the last bike, which lets a loop walk it without
    // knowing the count.
    EXPECT_EQ(bike_specs[bike_spec_count], nullptr);
}

TEST(BikeCatalogue, MeasuredCurvesAsWritten)
{
    // The arrays cover only the start of each curve, from 0 rpm to shortly after torque runs out.
    // This one has 28 points and ends at 13500 rpm; the rest of the tail is checked in the row
    // test.
    const float crf450[] = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f,
                            30.7f, 31, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f,
                            14.4f, 0, -10, -11, -12};
    const float sx250[] = {5, 5, 5, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20, 22.7f, 25.42f, 27.013f,
                           28.337f, 30.035f, 32.066f, 32.583f, 30.252f, 25.601f, 18.836f, 10.11f,
                           0, -10, -10.5f, -11};
    const float cr125[] = {5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.454f, 10.218f, 10.329f,
                           10.666f, 11.405f, 12.465f, 13.262f, 14.15f, 14.764f, 15.812f, 15.966f,
                           15.906f, 15.756f, 15.117f, 12.736f, 2.101f, 0, 0, -1, -1, -2, -2};
    const float fifty[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.101f, 1.91f, 1.751f, 2.02f, 2.101f,
                           2.311f, 2.823f, 3.584f, 4.143f, 4.312f, 3.729f, 3.601f, 3.772f, 3.562f,
                           2.67f, 1.681f, 0.808f, 0, -0.5f, -0.5f, -1, -1};
    // The count is stored beside the pointer because the array's length is lost once it becomes a
    // pointer, and the curves differ in length.
    struct {
        const char *name;
        const float *curve;
        size_t count;
    } written[] = {
        {"crf450(2013)", crf450, sizeof crf450 / sizeof crf450[0]},
        {"250sx(2012)", sx250, sizeof sx250 / sizeof sx250[0]},
        {"cr125", cr125, sizeof cr125 / sizeof cr125[0]},
        {"rs50cr", fifty, sizeof fifty / sizeof fifty[0]},
        {"rs50yz", fifty, sizeof fifty / sizeof fifty[0]},
    };
    for (const auto &w : written) {
        SCOPED_TRACE(w.name);
        const bike_spec *spec = find_bike_spec(w.name);
        ASSERT_NE(spec, nullptr);
        // Compared without tolerance, so the catalogue must hold these very floats and not
        // resampled or rescaled ones.
        for (size_t i = 0; i < w.count; i++)
            EXPECT_EQ(spec->open_throttle_torque[i], w.curve[i]) << "point " << i;
    }
    const bike_spec *crf250 = find_bike_spec("crf250(2013)");
    // Point 18 is 9000 rpm, the peak given in the table, and point 28 is 14000 rpm, where torque
    // reaches zero.
    EXPECT_EQ(crf250->open_throttle_torque[18], 18.65f);
    EXPECT_EQ(crf250->open_throttle_torque[27], 12.0f);
    EXPECT_EQ(crf250->open_throttle_torque[28], 0.0f);
    // Two rows that share one curve.
    EXPECT_EQ(memcmp(find_bike_spec("yz250f(2007)")->open_throttle_torque,
                     find_bike_spec("yz250f_se(2006)")->open_throttle_torque,
                     sizeof(float) * torque_point_count),
              0);
}

TEST(BikeCatalogue, ClosedThrottleCurvesByClass)
{
    // Samples spread over the classes instead of whole curves. On the crf450(2013) torque is
    // positive at 0 rpm, reaches 0 at point 3 (1500 rpm) and is negative from point 4. The 50
    // class has half the torque of the kx125 at the same points: -5.5 against -11 at point 24, and
    // -11.5 against -23 at point 49.
    struct {
        const char *name;
        int index;
        float torque;
    } points[] = {
        {"crf450(2013)", 0, 2},   {"crf450(2013)", 3, 0},      {"crf450(2013)", 4, -1},
        {"crf450(2013)", 7, -2},  {"crf250(2009)", 49, -23},   {"350sxf(2013)", 48, -23},
        {"cr250(2007)", 5, -1.2f}, {"cr250(2007)", 15, -3.67f}, {"cr250(2007)", 23, -10},
        {"kx125", 24, -11},       {"kx125", 49, -23},          {"rs50rm", 4, -0.5f},
        {"rs50rm", 15, -1.835f},  {"rs50rm", 24, -5.5f},       {"rs50rm", 49, -11.5f},
    };
    for (const auto &p : points) {
        SCOPED_TRACE(std::string(p.name) + " point " + std::to_string(p.index));
        // The lookup result is used directly, so each name listed above must exist in the
        // catalogue.
        EXPECT_FLOAT_EQ(find_bike_spec(p.name)->closed_throttle_torque[p.index], p.torque);
    }
}

TEST(BikeCatalogue, LookupIsExactAndNamesAreUnique)
{
    // Neither a difference in case nor a name without its year may match, so callers have to pass
    // the full name as the catalogue spells it.
    EXPECT_EQ(find_bike_spec("CRF450(2013)"), nullptr);
    EXPECT_EQ(find_bike_spec("crf450"), nullptr);
    EXPECT_EQ(find_bike_spec(""), nullptr);
    // The set drops repeats, so two bikes with the same name would leave it smaller than the
    // catalogue. Names must be unique because lookup by name can reach only one of them.
    std::set<std::string> names;
    for (int i = 0; bike_specs[i]; i++)
        names.insert(bike_specs[i]->name);
    EXPECT_EQ(names.size(), (size_t)bike_spec_count);
    // s = 0.5 for crf450(2013): about 0.48 kgf/mm per leg.
    EXPECT_NEAR(fork_spring_rate_display(find_bike_spec("crf450(2013)"), 0.5f), 0.48, 0.001);
    // The sprockets are whole tooth counts; 12 and 50 give a final reduction of about 4.17.
    EXPECT_EQ(bike_front_sprocket(find_bike_spec("rm125")), 12);
    EXPECT_EQ(bike_rear_sprocket(find_bike_spec("rm125")), 50);
}

TEST(BikeCatalogue, FileNamesFromTheArtBase)
{
    // Model and texture names are built on an art base, not on the bike's name: crf450(2013) uses
    // crf450v2013, followed by a suffix for each part.
    const bike_spec *crf = find_bike_spec("crf450(2013)");
    EXPECT_STREQ(crf->frame_model, "@crf450v2013_frame.qm");
    EXPECT_STREQ(crf->bike_texture, "@crf450v2013.png");
    EXPECT_STREQ(crf->fork_upper_model, "@crf450v2013_fork_upper.qm");
    EXPECT_STREQ(crf->fork_lower_model, "@crf450v2013_fork_lower.qm");
    EXPECT_STREQ(crf->swingarm_model, "@crf450v2013_swingarm.qm");
    EXPECT_STREQ(crf->side_plates_model, "@crf450v2013_side_plates.qm");
    EXPECT_STREQ(crf->front_plate_model, "@crf450v2013_front_plate.qm");
    // The collision shape and the rider plate do not carry the art base; this bike uses generic
    // files for them.
    EXPECT_STREQ(crf->frame_shape, "@generic_frame.shp");
    EXPECT_STREQ(crf->rider_plate_model, "@rider_plate.qm");
    const bike_spec *se = find_bike_spec("yz250f_se(2006)");
    // The models and the texture may have different bases: this bike takes the frame of the yz250f
    // but has a texture of its own.
    EXPECT_STREQ(se->frame_model, "@yz250f_frame.qm");
    EXPECT_STREQ(se->bike_texture, "@yz250f_se.png");
    // The 50 class bike has no art of its own here; both its frame and its texture come from the
    // kx125.
    EXPECT_STREQ(find_bike_spec("rs50kx")->frame_model, "@kx125_frame.qm");
    EXPECT_STREQ(find_bike_spec("rs50kx")->bike_texture, "@kx125.png");
    // A pointer comparison: the spec must refer to the shared pose table itself, and an equal copy
    // would fail.
    EXPECT_EQ(crf->pose_points, rider_pose_points);
    // The shoulders mirror each other across x = 0, with the left on the negative side.
    EXPECT_EQ(crf->left_shoulder[0], -0.556f);
    EXPECT_EQ(crf->right_shoulder[0], 0.556f);
}

} // namespace
