// When the annunciator's two lights are lit. Pure rules over the host's variable values,
// kept apart so that they can be checked without the host.
#pragma once

inline constexpr double drag_t65_below = -500.0;
inline constexpr double drag_t325_below = 4800.0;
inline constexpr double drag_t61_margin = 10.0;

// SPD BRAKE ARMED: token 324 holds exactly 1.0.
inline bool speedbrake_armed(double t324) { return t324 == 1.0; }

// DRAG REQUIRED: token 65 below -500, token 115 exactly 1.0, token 325 below 4800, and
// token 61 more than 10 above token 116. A NaN fails every test.
inline bool drag_required(double t65, double t115, double t325, double t61, double t116) {
    if (!(t65 < drag_t65_below)) return false;
    if (!(t115 == 1.0)) return false;
    if (!(t325 < drag_t325_below)) return false;
    // The difference is rounded to a 64-bit float before it is compared, even where the
    // x87 unit would keep it wider in a register.
    volatile double difference = t61 - drag_t61_margin;
    return difference > t116;
}
