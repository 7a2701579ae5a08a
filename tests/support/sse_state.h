// The SSE unit's exception state, for the native counterparts of the x87 tests: natively
// the gauges' floating-point code runs on SSE, whose MXCSR has the x87's six exception
// flags (invalid, denormal, zero-divide, overflow, underflow, precision) and masks.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

inline constexpr uint32_t sse_all_flags = 0x3F, sse_precision_flag = 0x20;

// Runs job with the flags clear and the exceptions whose flags `unmasked` names
// unmasked, so that one raised ends the program with SIGFPE; returns the flags job set.
// The caller's MXCSR is put back.
template <typename Job> uint32_t sse_flags_raised(uint32_t unmasked, Job&& job) {
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(saved & ~(sse_all_flags | (unmasked & sse_all_flags) << 7));
    job();
    const uint32_t raised = _mm_getcsr() & sse_all_flags;
    _mm_setcsr(saved);
    return raised;
}
