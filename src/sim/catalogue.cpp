// The built-in bike catalogue: read-only rows, built at compile time from
// the per-model values and the values every row shares.
#include "sim/sim.h"

#include "sim/setup_math.h"

#include <array>
#include <cstring>

// Turns a table of per-model numbers into complete bike specs during compilation, finds them by
// name and converts their setup ranges to display units. A row goes through make_spec, which adds
// the geometry and art common to the catalogue and has open_curve stretch a measured torque curve
// to the row's peak and zero speeds. The finished specs sit in one constant array, and bike_specs
// exposes them as a null-terminated list of pointers. Nothing here changes at run time, so the
// pointers handed out stay valid and are not the caller's to free.
const float rider_pose_points[9][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},  // forearms (elbows)
    {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},  // upper arms (shoulders)
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f}, // shins (knees)
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},  // thighs (hips)
    {0.0f, -0.88f, 0.01f},                              // pelvis
};

namespace {

// The negative tail of a full-throttle curve past its first point <= 0.
enum torque_tail { tail_450, tail_250, tail_125, tail_50 };

// The pointers refer to string literals, so they last for the whole run and the specs can simply
// copy them.
struct art_names {
    const char *frame_model, *bike_texture, *fork_upper_model, *fork_lower_model,
        *swingarm_model, *side_plates_model, *front_plate_model;
};

// Models from art base B, texture from base T.
#define BIKE_ART(B, T)                                                                       \
    art_names{"@" B "_frame.qm", "@" T ".png", "@" B "_fork_upper.qm", "@" B "_fork_lower.qm", \
              "@" B "_swingarm.qm", "@" B "_side_plates.qm", "@" B "_front_plate.qm"}

// One table row, filled by position: the order of these fields must match the order of the values
// in the table. Most are floats, so a swapped pair would still compile.
struct row_values {
    const char *name;
    const char *bike_class;
    art_names art;
    // The spring ends are in pounds-force per foot, as the display functions' conversion shows.
    float bike_mass, fork_mass, fork_spring_min, fork_spring_max, fork_rebound;
    float arm_mass, shock_spring_min, shock_spring_max, shock_rebound;
    float primary_ratio, front_sprocket, rear_sprocket;
    // Slots run from the lowest gear upward. A five-speed row has 0 in the last slot, which the
    // state decoder takes as no such gear and steps below.
    float gear_ratios[gear_slot_count];
    float engine_inertia, clutch_stiffness, clutch_damping;
    float shift_down_rpm, shift_up_rpm, rev_limit, rider_mass;
    // Chosen separately from bike_class: 350sxf(2013) is in class 250f and so takes that class's
    // curve shape, yet it ends in tail_450.
    torque_tail tail;
    // Both speeds are divided by 500 to give curve indices, so they should be multiples of 500.
    // The peak must lie past the shape's flat start and the zero point past the peak, because
    // open_curve divides by those distances.
    float peak_torque, peak_rpm, zero_rpm; // full throttle: peak and first point <= 0
};

// Rows in catalogue order (newest 450s first).
constexpr row_values rows[bike_spec_count] = {
    {"crf450(2013)", "450f", BIKE_ART("crf450v2013", "crf450v2013"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.73913f, 13, 48,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 31, 7000, 12000},
    {"kx450f(2013)", "450f", BIKE_ART("kx450f", "kx450f"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.72727f, 13, 50,
     {1.75f, 1.41176f, 1.1875f, 1, 0.875f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 31.2f, 7000, 12000},
    {"rmz450(2013)", "450f", BIKE_ART("rmz450", "rmz450"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.625f, 13, 50,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 33.3f, 7500, 12000},
    {"yz450f(2013)", "450f", BIKE_ART("yz450f", "yz450f"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.65217f, 13, 48,
     {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 29.7f, 7500, 12000},
    {"450sxf(2013)", "450f", BIKE_ART("450sxfv2013", "450sxfv2013"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.375f, 14, 50,
     {2, 1.66667f, 1.4f, 1.18182f, 1, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 33.9f, 7500, 12000},
    {"350sxf(2013)", "250f", BIKE_ART("350sxfv2013", "350sxfv2013"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 3.04167f, 14, 50,
     {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, 0}, 0.00683594f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 27.1f, 8500, 13500},
    {"crf450(2011)", "450f", BIKE_ART("crf450", "crf450"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.73913f, 13, 48,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 34.6f, 6500, 12000},
    {"kx450f(2011)", "450f", BIKE_ART("kx450f", "kx450f"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.72727f, 13, 50,
     {1.75f, 1.41176f, 1.1875f, 1, 0.875f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 35.8f, 6500, 12000},
    {"rmz450(2011)", "450f", BIKE_ART("rmz450", "rmz450"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.625f, 13, 50,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 36.1f, 7000, 12000},
    {"yz450f(2011)", "450f", BIKE_ART("yz450f", "yz450f"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.65217f, 13, 48,
     {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 33, 7000, 12000},
    {"450sxf(2011)", "450f", BIKE_ART("450sxf", "450sxf"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 2.55172f, 14, 52,
     {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, 0}, 0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 35.4f, 7500, 12500},
    {"350sxf(2011)", "450f", BIKE_ART("350sxf", "350sxf"), 4.735f, 0.703125f, 376.303f, 913.878f, 32, 0.5025f, 2486.29f, 5174.16f, 650, 3.04167f, 14, 50,
     {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, 0}, 0.00683594f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, tail_450, 27.7f, 8000, 12000},
    {"250sx(2012)", "250", BIKE_ART("250sx", "250sx"), 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600, 2.76923f, 13, 48,
     {2, 1.6f, 1.33333f, 1.14286f, 0.954545f, 0}, 0.00683594f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, tail_250, 32.58f, 8000, 10500},
    {"cr250(2007)", "250", BIKE_ART("cr250", "cr250"), 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600, 3, 13, 49,
     {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, 0}, 0.00683594f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, tail_250, 32.84f, 7500, 10500},
    {"kx250(2006)", "250", BIKE_ART("kx250", "kx250"), 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600, 3, 13, 51,
     {1.8f, 1.4375f, 1.17647f, 1, 0.869565f, 0}, 0.00683594f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, tail_250, 32.07f, 7500, 10500},
    {"rm250(2008)", "250", BIKE_ART("rm250", "rm250"), 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600, 3, 13, 50,
     {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, 0}, 0.00683594f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, tail_250, 31.51f, 7500, 10500},
    {"yz250(2012)", "250", BIKE_ART("yz250", "yz250"), 4.36562f, 0.75375f, 322.545f, 860.12f, 30, 0.589375f, 2083.1f, 4770.98f, 600, 3, 14, 50,
     {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, 0}, 0.00683594f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, tail_250, 29.9f, 7500, 10500},
    {"crf250(2013)", "250f", BIKE_ART("crf250v2010", "crf250v2010"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.16667f, 13, 49,
     {2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.65f, 9000, 14000},
    {"kx250f(2013)", "250f", BIKE_ART("kx250fv2013", "kx250fv2013"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35f, 13, 50,
     {2.14286f, 1.75f, 1.44444f, 1.23529f, 1.04545f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.18f, 8500, 14000},
    {"rmz250(2013)", "250f", BIKE_ART("rmz250v2010", "rmz250v2010"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.31579f, 13, 49,
     {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.52f, 8500, 14000},
    {"yz250f(2013)", "250f", BIKE_ART("yz250fv2010", "yz250fv2010"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35294f, 13, 50,
     {2.14286f, 1.75f, 1.44444f, 1.22222f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.68f, 8000, 14000},
    {"250sxf(2013)", "250f", BIKE_ART("250sxfv2013", "250sxfv2013"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.04167f, 13, 50,
     {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.87f, 8500, 14000},
    {"crf250(2009)", "250f", BIKE_ART("crf250", "crf250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.16667f, 13, 51,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 20.39f, 8500, 14000},
    {"kx250f(2009)", "250f", BIKE_ART("kx250f", "kx250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35f, 13, 48,
     {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.79f, 8000, 14000},
    {"rmz250(2009)", "250f", BIKE_ART("rmz250", "rmz250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.21053f, 13, 48,
     {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 20.24f, 8500, 14000},
    {"yz250f(2009)", "250f", BIKE_ART("yz250f", "yz250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35294f, 13, 48,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 20.07f, 8500, 14000},
    {"250sxf(2009)", "250f", BIKE_ART("250sxf", "250sxf"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.09091f, 13, 48,
     {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 20.19f, 8500, 14000},
    {"crf250(2008)", "250f", BIKE_ART("crf250", "crf250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.16667f, 13, 51,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.1f, 9500, 13500},
    {"kx250f(2008)", "250f", BIKE_ART("kx250f", "kx250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35f, 13, 48,
     {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19, 8500, 13500},
    {"rmz250(2008)", "250f", BIKE_ART("rmz250", "rmz250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.21053f, 13, 48,
     {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.3f, 8500, 13500},
    {"yz250f(2008)", "250f", BIKE_ART("yz250f", "yz250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35294f, 13, 48,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19, 8500, 13500},
    {"cr125", "125", BIKE_ART("cr125", "cr125"), 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.15f, 13, 52,
     {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, 0}, 0.00488281f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f, tail_125, 15.97f, 10000, 13000},
    {"kx125", "125", BIKE_ART("kx125", "kx125"), 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.2f, 13, 51,
     {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1}, 0.00488281f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f, tail_125, 16.81f, 9500, 13000},
    {"rm125", "125", BIKE_ART("rm125", "rm125"), 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.36842f, 12, 50,
     {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 0.00488281f, 7500, 0.75f, 9400, 12000, 13750, 4.6875f, tail_125, 16.51f, 10500, 14000},
    {"yz125", "125", BIKE_ART("yz125", "yz125"), 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.36842f, 13, 48,
     {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 0.00488281f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f, tail_125, 15.86f, 10000, 13000},
    {"125sx", "125", BIKE_ART("125sx", "125sx"), 3.65375f, 0.739688f, 322.545f, 860.12f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.04348f, 13, 50,
     {2.46154f, 2, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 0.00488281f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f, tail_125, 17.41f, 10500, 13000},
    {"crf250(2007)", "250f", BIKE_ART("crf250", "crf250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.16667f, 13, 51,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19, 8000, 13500},
    {"kx250f(2007)", "250f", BIKE_ART("kx250f", "kx250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35f, 13, 48,
     {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.6f, 8000, 13500},
    {"rmz250(2007)", "250f", BIKE_ART("rmz250", "rmz250"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.21053f, 13, 48,
     {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 19.9f, 8000, 13500},
    {"yz250f(2007)", "250f", BIKE_ART("yz250f", "yz250f"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35294f, 13, 48,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.3f, 8000, 13500},
    {"yz250f_se(2006)", "250f", BIKE_ART("yz250f", "yz250f_se"), 4.24f, 0.703125f, 335.984f, 873.56f, 30, 0.504375f, 2217.5f, 4905.37f, 600, 3.35294f, 13, 48,
     {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, 0}, 0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, tail_250, 18.3f, 8000, 13500},
    {"rs50cr", "50", BIKE_ART("cr125", "cr125"), 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.71429f, 12, 55,
     {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1, 9400, 12000, 12750, 4.6875f, tail_50, 4.31f, 9500, 13500},
    {"rs50kx", "50", BIKE_ART("kx125", "kx125"), 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.71429f, 12, 55,
     {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1, 9400, 12000, 12750, 4.6875f, tail_50, 4.31f, 9500, 13500},
    {"rs50rm", "50", BIKE_ART("rm125", "rm125"), 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.71429f, 12, 55,
     {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1, 9400, 12000, 13750, 4.6875f, tail_50, 4.31f, 9500, 13500},
    {"rs50yz", "50", BIKE_ART("yz125", "yz125"), 3.34125f, 0.739688f, 309.106f, 846.681f, 30, 0.541875f, 1814.32f, 4502.19f, 600, 3.71429f, 12, 55,
     {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1, 9400, 12000, 12750, 4.6875f, tail_50, 4.31f, 9500, 13500},
};

#undef BIKE_ART

// Closed-throttle curves, one per group of classes.
constexpr std::array<float, torque_point_count> closed_curve(const float (&head)[24], float step)
{
    std::array<float, torque_point_count> c{};
    int n = 0;
    for (; n < 24; n++)
        c[n] = head[n];
    // Past the 24 listed points the torque falls by one step every two entries, the integer
    // division making the pairs: entries 24 and 25 of the four-stroke curve are -11, entries 26
    // and 27 are -12.
    for (; n < torque_point_count; n++)
        c[n] = head[23] - step * (float)((n - 22) / 2);
    return c;
}
// Index 3 is the crossing point in all three heads: below it a closed throttle still drives, above
// it the engine brakes.
constexpr float closed_four_stroke_head[24] = {2, 2, 1, 0, -1, -1, -2, -2, -3, -3, -4, -4,
                                               -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10};
constexpr float closed_two_stroke_head[24] = {2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f,
                                              -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f,
                                              -4, -5, -6, -7, -8, -9, -10, -10};
// From index 4 on this is half the two-stroke head, and its continuation below uses half the step
// to match.
constexpr float closed_fifty_head[24] = {2, 2, 1, 0, -0.5f, -0.6f, -0.7f, -0.8f,
                                         -0.9f, -1, -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f,
                                         -2, -2.5f, -3, -3.5f, -4, -4.5f, -5, -5};
// The three curves have one array type, which lets make_spec bind a single reference to whichever
// applies.
constexpr auto closed_four_stroke = closed_curve(closed_four_stroke_head, 1);
constexpr auto closed_two_stroke = closed_curve(closed_two_stroke_head, 1);
constexpr auto closed_fifty = closed_curve(closed_fifty_head, 0.5f);

// Measured full-throttle curves up to their first point <= 0; every other
// row of the class is this shape stretched to its own peak and zero point.
constexpr float open_crf450_2013[] = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f,
                                      30.7f, 31, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f,
                                      18.8f, 14.4f, 0};
// Index times 500 is the engine speed. The peak of 32.583 at index 16 is 8000 rpm and the 0 at
// index 21 is 10500 rpm, in agreement with the peak_rpm and zero_rpm of the row it was measured
// on.
constexpr float open_250sx_2012[] = {5, 5, 5, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20, 22.7f, 25.42f,
                                     27.013f, 28.337f, 30.035f, 32.066f, 32.583f, 30.252f, 25.601f,
                                     18.836f, 10.11f, 0};
// The peak is index 18, though index 16 is almost as high. The dip at index 11 belongs to the
// shape and is carried into the other rows of the class by the stretching.
constexpr float open_crf250_2013[] = {5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 11.5f, 11.76f, 11.46f,
                                      12.55f, 13.84f, 16.46f, 18.35f, 18.61f, 18.58f, 18.65f,
                                      18.35f, 18.15f, 17.22f, 16.39f, 15.14f, 14.51f, 13.88f,
                                      12.95f, 12, 0};
constexpr float open_cr125[] = {5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.454f, 10.218f,
                                10.329f, 10.666f, 11.405f, 12.465f, 13.262f, 14.15f, 14.764f,
                                15.812f, 15.966f, 15.906f, 15.756f, 15.117f, 12.736f, 2.101f, 0};
// The four rows of class 50 use these values unstretched. Their peak of 4.31 at 9500 rpm
// corresponds to the 4.312 at index 19, and their zero at 13500 rpm to index 27.
constexpr float open_fifty[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.101f, 1.91f, 1.751f, 2.02f,
                                2.101f, 2.311f, 2.823f, 3.584f, 4.143f, 4.312f, 3.729f, 3.601f,
                                3.772f, 3.562f, 2.67f, 1.681f, 0.808f, 0};

// Describes a measured curve by the landmarks that get stretched. The indices must agree with the
// array: editing the values without them would move the peak or zero of the rows derived from it.
struct open_curve_shape {
    const char *measured_row; // the row the curve was measured on; null: every row of the class
    const float *values;      // up to and including the first point <= 0
    int flat_end;             // last index of the flat start
    int peak;
    int zero;
};

// Stands in for strcmp, which standard C++ does not offer in constant expressions. A prefix is not
// a match: for 250 against 250f the loop stops at the first string's end, and comparing its
// terminator with f gives false. Neither pointer may be null.
constexpr bool same_text(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

// Classes must match exactly. The last return serves 250f and also catches a class that is not
// listed, so a misspelt class gets the 250f shape without an error.
constexpr open_curve_shape curve_shape_of(const char *bike_class)
{
    if (same_text(bike_class, "450f"))
        return {"crf450(2013)", open_crf450_2013, 4, 14, 24};
    if (same_text(bike_class, "250"))
        return {"250sx(2012)", open_250sx_2012, 3, 16, 21};
    if (same_text(bike_class, "125"))
        return {"cr125", open_cr125, 4, 20, 26};
    if (same_text(bike_class, "50"))
        return {nullptr, open_fifty, 9, 19, 27};
    return {"crf250(2013)", open_crf250_2013, 4, 18, 28};
}

// Reads between two entries in a straight line; u must not be negative, because the cast rounds
// towards zero. A whole-number u reads just its own entry, so the last value can be sampled
// without reaching past the array.
constexpr float sample_at(const float *values, float u)
{
    int i = (int)u;
    float f = u - (float)i;
    return f > 0 ? values[i] + f * (values[i + 1] - values[i]) : values[i];
}

constexpr float tail_value(torque_tail tail, int i)
{
    // The first two tails fall evenly: tail_450 by 1 per entry, from -10 at index 25 to -34 at 49,
    // and tail_250 by 0.5 per entry, reaching -23.5 at 49. The other two use integer halves and so
    // fall in pairs: indices 28 and 29 are -1 for tail_125 and -0.5 for tail_50.
    switch (tail) {
    case tail_450: return -34.0f + (float)(49 - i);
    case tail_250: return -23.5f + 0.5f * (float)(49 - i);
    case tail_125: return (float)(-((i - 26) / 2));
    case tail_50: return -0.5f * (float)((i - 26) / 2);
    }
    return 0;
}

// Builds the curve in pieces: flat start, rise, peak, fall, zero point and negative tail.
// Resampling the shape moves its peak and zero to the row's speeds, and scaling brings its height
// to the row's peak torque.
constexpr std::array<float, torque_point_count> open_curve(const row_values &row)
{
    std::array<float, torque_point_count> c{};
    open_curve_shape shape = curve_shape_of(row.bike_class);
    int peak = (int)(row.peak_rpm / 500);
    int zero = (int)(row.zero_rpm / 500);
    // A measured row takes its values as listed, with no interpolation to disturb them. Class 50
    // names no measured row, so its rows all come this way and their peak_torque does not alter
    // the curve.
    if (!shape.measured_row || same_text(shape.measured_row, row.name)) {
        for (int i = 0; i <= shape.zero; i++)
            c[i] = shape.values[i];
    } else {
        // The flat start keeps the shape's own torque and is not scaled with the peak.
        float base = shape.values[0];
        float peak_shape = shape.values[shape.peak];
        int f = shape.flat_end;
        for (int i = 0; i <= f; i++)
            c[i] = base;
        for (int i = f + 1; i < peak; i++) {
            // Maps the entries between the flat start and the row's peak onto the same stretch of
            // the shape. The peak of crf450(2011) is at index 13 instead of 14, so its entry 5
            // reads the shape at about 5.11, which lies between 8 and 11 and gives about 8.33.
            float u = (float)f + (float)(i - f) * (float)(shape.peak - f) / (float)(peak - f);
            float t = sample_at(shape.values, u);
            // Only the part above the base is scaled, so the rise leaves the flat start without a
            // jump. The 8.33 of crf450(2011) becomes 5 + 3.33 * 29.6 / 26, about 8.8.
            c[i] = base + (t - base) * (row.peak_torque - base) / (peak_shape - base);
        }
        // Set directly, so the peak is the row's figure exactly and free of rounding.
        c[peak] = row.peak_torque;
        for (int i = peak + 1; i < zero; i++) {
            // The falling side is mapped the same way but scaled from zero, since it heads for 0
            // and not for the base. Entry 14 of crf450(2011) reads the shape at about 14.91 and
            // comes out at about 34.5.
            float u = (float)shape.peak +
                      (float)(i - peak) * (float)(shape.zero - shape.peak) / (float)(zero - peak);
            c[i] = sample_at(shape.values, u) * row.peak_torque / peak_shape;
        }
    }
    // The two-stroke 125 tail already starts at the first point <= 0.
    c[zero] = row.tail == tail_125 ? tail_value(row.tail, zero) : 0.0f;
    // Needed for measured rows too, because the listed shapes stop at their zero point.
    for (int i = zero + 1; i < torque_point_count; i++)
        c[i] = tail_value(row.tail, i);
    return c;
}

template <size_t n> constexpr void copy3(float (&out)[n], float x, float y, float z)
{
    // The size is deduced from the member passed in, so an array of another length fails to
    // compile. The helper exists because a built-in array cannot be assigned as a whole.
    static_assert(n == 3);
    out[0] = x, out[1] = y, out[2] = z;
}

constexpr bike_spec make_spec(const row_values &row)
{
    // Value-initialised, so a member that is not set below is zero and not indeterminate.
    bike_spec s{};
    s.name = row.name;
    s.bike_class = row.bike_class;
    // The rest geometry is in feet, with y up and the front of the bike towards smaller z: the
    // axles are at 1.11 and 6, a wheelbase of 4.89.
    s.front_wheel = {{0, 1.09f, 1.11f}, 0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f};
    s.rear_wheel = {{0, 1.04f, 6}, 0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f};
    // Posing code hangs bodies on each other by the differences between these rest points. The
    // fork upper, for instance, sits 0.92 above and 1.44 ahead of the frame's centre, so moving
    // the frame's point alone would shift every part that hangs on it.
    copy3(s.frame_position, 0, 1.98f, 3.6f);
    s.bike_mass = row.bike_mass;
    copy3(s.frame_size, 0.833333f, 1.666667f, 1.666667f);
    copy3(s.fork_upper_position, 0, 2.9f, 2.16f);
    copy3(s.swingarm_position, 0, 1.34f, 4.99f);
    // The swingarm turns about this point; its own centre lies 0.24 below and 0.82 behind it.
    copy3(s.swingarm_pivot, 0, 1.58f, 4.17f);
    // The line from the fork upper's centre to this point, (0, -1.13, -0.57), serves pose_bodies
    // as both steering axis and slide direction, so changing either point alters the rake, now
    // about 27 degrees.
    copy3(s.fork_lower_position, 0, 1.77f, 1.59f);
    s.fork_leg_spacing = 0.833333f;
    s.fork_leg_length = 3;
    s.fork_mass = row.fork_mass;
    s.fork_spring_min = row.fork_spring_min;
    s.fork_spring_max = row.fork_spring_max;
    s.fork_preload_min = 0;
    s.fork_preload_max = 0.0833333f;
    // Min and max name the two ends of the setting, not the order of the values: the min end is
    // the larger, 127 mm against 76.2 mm.
    s.fork_oil_level_min = 0.416667f;
    s.fork_oil_level_max = 0.25f;
    s.fork_compression_damping = 60;
    s.fork_rebound_damping = row.fork_rebound;
    s.fork_travel = 1;
    s.swingarm_arm_mass = row.arm_mass;
    s.shock_spring_min = row.shock_spring_min;
    s.shock_spring_max = row.shock_spring_max;
    s.shock_preload_min = 0;
    s.shock_preload_max = 0.0275f;
    s.shock_compression_damping = 800;
    s.shock_rebound_damping = row.shock_rebound;
    // An angle in radians, unlike fork_travel, which is a length: the swingarm turns through
    // -0.55..0 while the fork slides through -1..0.
    s.swingarm_travel = 0.55f;
    s.linkage_ratio_extended = 0.615385f;
    s.linkage_ratio_compressed = 0.615385f;
    s.primary_ratio = row.primary_ratio;
    s.front_sprocket = row.front_sprocket;
    s.rear_sprocket = row.rear_sprocket;
    for (int g = 0; g < gear_slot_count; g++)
        s.gear_ratios[g] = row.gear_ratios[g];
    s.engine_inertia = row.engine_inertia;
    s.clutch_stiffness = row.clutch_stiffness;
    s.clutch_damping = row.clutch_damping;
    // Classes 250 and 125 share the two-stroke curve, while 250f and 450f fall through to the
    // four-stroke one, as would an unlisted class. The operands are constants of one type, so the
    // reference binds to the chosen curve itself and no temporary is made.
    const auto &closed = same_text(row.bike_class, "50")    ? closed_fifty
                         : same_text(row.bike_class, "250") ? closed_two_stroke
                         : same_text(row.bike_class, "125") ? closed_two_stroke
                                                            : closed_four_stroke;
    auto open = open_curve(row);
    // Copied point by point because the spec holds its own curves, so two rows of one class can
    // differ without sharing storage.
    for (int i = 0; i < torque_point_count; i++) {
        s.closed_throttle_torque[i] = closed[i];
        s.open_throttle_torque[i] = open[i];
    }
    s.shift_down_rpm = row.shift_down_rpm;
    s.shift_up_rpm = row.shift_up_rpm;
    s.rev_limit = row.rev_limit;
    // Not a unit vector; pose_bodies normalises it before use. It points up and to the rear at 45
    // degrees, so a slide of 0.5 moves the torso about 0.35 along y and along z.
    copy3(s.rider_slide_direction, 0, 0.0833333f, 0.0833333f);
    copy3(s.torso_position, 0, 4.5f, 4.12f);
    s.rider_slide_min = -0.666667f;
    s.rider_slide_max = 0.5f;
    s.rider_mass = row.rider_mass;
    // Frame, fork, swingarm and plate models and the bike texture come from the row. The shape
    // files, wheels and rider art are one set for the whole catalogue.
    s.frame_model = row.art.frame_model;
    s.frame_shape = "@generic_frame.shp";
    s.bike_texture = row.art.bike_texture;
    s.fork_upper_model = row.art.fork_upper_model;
    s.fork_upper_shape = "@generic_fork_upper.shp";
    s.fork_lower_model = row.art.fork_lower_model;
    s.fork_lower_shape = "@generic_fork_lower.shp";
    s.swingarm_model = row.art.swingarm_model;
    s.swingarm_shape = "@generic_swingarm.shp";
    s.front_wheel_model = "@front_wheel.qm";
    s.front_wheel_shape = "@front_wheel.shp";
    s.rear_wheel_model = "@rear_wheel.qm";
    s.rear_wheel_shape = "@rear_wheel.shp";
    s.wheel_texture = "@wheels.png";
    s.head_model = "@rider_head.qm";
    s.head_texture = "@rider_head.png";
    s.body_model = "@rider_body.qm";
    s.body_first_person_model = "@rider_body_fp.qm";
    s.rider_shape = "@generic_rider.shp";
    s.body_texture = "@rider_body.png";
    s.side_plates_model = row.art.side_plates_model;
    s.front_plate_model = row.art.front_plate_model;
    s.rider_plate_model = "@rider_plate.qm";
    copy3(s.head_point, 0, 0.808383f, -0.943369f);
    // Left and right points mirror each other in x. The shoulder and hip x values, 0.556 and
    // 0.269, are the same as in rider_pose_points.
    copy3(s.left_shoulder, -0.556f, 0.580375f, -0.654514f);
    copy3(s.right_shoulder, 0.556f, 0.580375f, -0.654514f);
    copy3(s.left_hip, -0.269f, -0.570887f, 0.670607f);
    copy3(s.right_hip, 0.269f, -0.570887f, 0.670607f);
    copy3(s.left_grip, -1.097f, 1.145f, 0.753f);
    copy3(s.right_grip, 1.097f, 1.145f, 0.753f);
    copy3(s.left_peg, -0.6f, -0.557f, 0.584f);
    copy3(s.right_peg, 0.6f, -0.557f, 0.584f);
    s.upper_arm_length = 0.9f;
    s.forearm_length = 1.15f;
    s.thigh_length = 1.328f;
    s.shin_length = 1.701f;
    // The specs share this one table through a pointer; its static storage keeps the pointer valid
    // and its address usable in a constant.
    s.pose_points = rider_pose_points;
    return s;
}

constexpr std::array<bike_spec, bike_spec_count> build_catalogue()
{
    std::array<bike_spec, bike_spec_count> specs{};
    // A spec keeps its row's index, so the order of the table is also the order of the public
    // list.
    for (int i = 0; i < bike_spec_count; i++)
        specs[i] = make_spec(rows[i]);
    return specs;
}

// Being constexpr forces the whole build to happen during compilation. An index outside a curve or
// a null class name in a row then stops compilation and cannot turn up at run time.
constexpr std::array<bike_spec, bike_spec_count> catalogue = build_catalogue();

} // namespace

// The final null lets callers walk the list without knowing its length. The entries are written by
// hand, so a new row needs one here as well as a larger bike_spec_count; a forgotten one would be
// null and end the walk early.
const bike_spec *const bike_specs[bike_spec_count + 1] = {
    &catalogue[0],  &catalogue[1],  &catalogue[2],  &catalogue[3],  &catalogue[4],
    &catalogue[5],  &catalogue[6],  &catalogue[7],  &catalogue[8],  &catalogue[9],
    &catalogue[10], &catalogue[11], &catalogue[12], &catalogue[13], &catalogue[14],
    &catalogue[15], &catalogue[16], &catalogue[17], &catalogue[18], &catalogue[19],
    &catalogue[20], &catalogue[21], &catalogue[22], &catalogue[23], &catalogue[24],
    &catalogue[25], &catalogue[26], &catalogue[27], &catalogue[28], &catalogue[29],
    &catalogue[30], &catalogue[31], &catalogue[32], &catalogue[33], &catalogue[34],
    &catalogue[35], &catalogue[36], &catalogue[37], &catalogue[38], &catalogue[39],
    &catalogue[40], &catalogue[41], &catalogue[42], &catalogue[43], &catalogue[44],
    nullptr,
};

// A linear, case-sensitive search on the full name, year included: kx250 alone does not find
// kx250(2006). A null or unknown name gives null, which the caller has to check.
const bike_spec *find_bike_spec(const char *name)
{
    if (!name)
        return nullptr;
    for (int i = 0; bike_specs[i]; i++)
        if (strcmp(bike_specs[i]->name, name) == 0)
            return bike_specs[i];
    return nullptr;
}

// One lbf/ft is 0.45359237 / 304.8 kgf/mm; the fork's rate is for both legs.
float fork_spring_rate_display(const bike_spec *spec, float s)
{
    // The factor is half the figure above, giving the rate of one leg: the 450f ends of 376.303
    // and 913.878 show as about 0.28 and 0.68 kgf/mm.
    return (float)(lerp_clamped(spec->fork_spring_min, spec->fork_spring_max, s) *
                   0.0007440819724087572);
}

float fork_preload_display(const bike_spec *spec, float s)
{
    // Feet to millimetres: the upper end of 0.0833333 shows as 25.4.
    return (float)(lerp_clamped(spec->fork_preload_min, spec->fork_preload_max, s) * 304.8);
}

float fork_oil_level_display(const bike_spec *spec, float s)
{
    return (float)(lerp_clamped(spec->fork_oil_level_min, spec->fork_oil_level_max, s) * 304.8);
}

float shock_spring_rate_display(const bike_spec *spec, float s)
{
    // The full factor this time, with no halving as for the fork: 2486.29 and 5174.16 show as
    // about 3.7 and 7.7 kgf/mm.
    return (float)(lerp_clamped(spec->shock_spring_min, spec->shock_spring_max, s) *
                   0.0014881639448175144);
}

float shock_preload_display(const bike_spec *spec, float s)
{
    // The upper end of 0.0275 ft shows as about 8.4 mm.
    return (float)(lerp_clamped(spec->shock_preload_min, spec->shock_preload_max, s) * 304.8);
}

float bike_front_sprocket(const bike_spec *spec) { return spec->front_sprocket; }

float bike_rear_sprocket(const bike_spec *spec) { return spec->rear_sprocket; }
