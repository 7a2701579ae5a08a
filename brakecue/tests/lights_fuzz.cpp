// Fuzzes the annunciator's two light callbacks as the host calls them: the six module
// variables hold any 64-bit floats, as if the host had just fetched them. Each light
// must return exactly 1.0 or 0.0 and agree with its rule, as the light cases restate it.
#include <cmath>
#include <cstdio>

#include "fuzz_input.h"
#include "host_records.h"
#include "light_cases.h"

extern MODULE_VAR var_t61, var_t325, var_t324, var_t115, var_t116, var_t65;
double HOSTCALL speedbrake_armed_cb(void* element);
double HOSTCALL drag_required_cb(void* element);

namespace {

// Each variable's picks hold the limits of its test. Token 116 is decoded right after
// token 61, so its relative picks of -10 and 0 put the difference on its limit; 1e17
// and 2^56 are where rounding the difference to 64 bits decides the light.
const double t324_picks[] = {FUZZ_SPECIAL_VALUES, 2.0, 0.999999, 1.000001};
const double t65_picks[] = {FUZZ_SPECIAL_VALUES, -500.0, -500.001, -600.0};
const double t115_picks[] = {FUZZ_SPECIAL_VALUES, 2.0};
const double t325_picks[] = {FUZZ_SPECIAL_VALUES, 4800.0, 4799.5, 3000.0};
const double t61_picks[] = {FUZZ_SPECIAL_VALUES, 210.0, 210.5, 250.0, 1e17, 72057594037927936.0, 1e300};
const double t116_picks[] = {FUZZ_SPECIAL_VALUES, -10.0, 200.0, 1e17 - 16};

constexpr uint64_t lit_bits = 0x3FF0000000000000;  // 1.0
constexpr uint64_t dark_bits = 0;                   // 0.0

unsigned long armed_count[2], drag_count[2];

void check_light(const char* light, double result, bool lit) {
    const uint64_t bits = fuzz_bits(result);
    FUZZ_CHECK(bits == lit_bits || bits == dark_bits, "%s returned %a (0x%016llx), not 1.0 or 0.0", light,
               result, (unsigned long long)bits);
    FUZZ_CHECK((bits == lit_bits) == lit, "%s returned %a, its rule says %s", light, result, lit ? "lit" : "dark");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    do {
        var_t324.value = input.next(t324_picks);
        var_t65.value = input.next(t65_picks);
        var_t115.value = input.next(t115_picks);
        var_t325.value = input.next(t325_picks);
        var_t61.value = input.next(t61_picks);
        var_t116.value = input.next(t116_picks);
        const double t324 = var_t324.value, t65 = var_t65.value, t115 = var_t115.value, t325 = var_t325.value,
                     t61 = var_t61.value, t116 = var_t116.value;

        const bool armed = expected_speedbrake_armed(t324);
        const bool drag = expected_drag_required(t65, t115, t325, t61, t116);
        check_light("speedbrake_armed_cb", speedbrake_armed_cb(nullptr), armed);
        const double drag_result = drag_required_cb(nullptr);
        if (fuzz_bits(drag_result) != (drag ? lit_bits : dark_bits))
            std::fprintf(stderr, "tokens 65 %a, 115 %a, 325 %a, 61 %a, 116 %a\n", t65, t115, t325, t61, t116);
        check_light("drag_required_cb", drag_result, drag);
        ++armed_count[armed];
        ++drag_count[drag];
    } while (!input.empty());
    return 0;
}

void fuzz_report_outcomes() {
    std::printf("lights: SPD BRAKE ARMED %lu lit, %lu dark; DRAG REQUIRED %lu lit, %lu dark\n", armed_count[1],
                armed_count[0], drag_count[1], drag_count[0]);
}
