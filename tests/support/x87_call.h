// A value callback of the module called in place under a chosen x87 control word, with
// what it left read on the thread it ran on. The x87 flags belong to a thread, and the
// host runs module code on a thread of its own, so the status word the test's thread
// reads after host.update() says nothing of the module's; this call reads it there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gauge_fixture.h"

// The x87 status word's exception flags (invalid, denormal, zero-divide, overflow,
// underflow, precision), stack fault and the summary bit that marks one pending.
inline constexpr uint16_t x87_exception_flags = 0x003F, x87_precision_flag = 0x0020;
inline constexpr uint16_t x87_stack_fault = 0x0040, x87_pending = 0x0080;
inline constexpr uint16_t x87_all_flags = x87_exception_flags | x87_stack_fault | x87_pending;

// The control word's precision and rounding fields, each setting a host may leave.
struct X87Setting {
    uint16_t bits;
    const char* name;
};
inline constexpr uint16_t x87_precision_bits = 0x0300, x87_rounding_bits = 0x0C00, x87_mask_bits = 0x003F;
inline constexpr X87Setting x87_precisions[] = {{0x0000, "24-bit"}, {0x0200, "53-bit"}, {0x0300, "64-bit"}};
inline constexpr X87Setting x87_roundings[] = {
    {0x0000, "to nearest"}, {0x0400, "down"}, {0x0800, "up"}, {0x0C00, "toward zero"}};

struct X87Call {
    uint16_t control_word;  // in: the one to call under; out: as the callback left it
    uint16_t status_word;   // as the callback left it, flags cleared before the call
    uint8_t result[10];     // the number it left on the x87 stack, as the 80-bit register
    uint16_t caller_control_word;
    // Loaded to store the result: a callback that faulted on an unmasked exception left
    // no number, and storing the empty register then yields the indefinite NaN, not a fault.
    uint16_t masked_control_word = 0x037F;
};
static_assert(offsetof(X87Call, status_word) == 2 && offsetof(X87Call, result) == 4 &&
              offsetof(X87Call, caller_control_word) == 14 && offsetof(X87Call, masked_control_word) == 16);

// The 80-bit register a load of the 64-bit float x gives, loaded here under masked
// exceptions: what a host sees from a callback that hands x back.
inline std::vector<uint8_t> x87_loaded(uint64_t x) {
    uint8_t loaded[10];
    const uint16_t masked = 0x027F, caller = x87_control_word();
    __asm__ volatile("fldcw %[masked]\n\tfldl %[x]\n\tfstpt %[loaded]\n\tfnclex\n\tfldcw %[caller]"
                     : [loaded] "=m"(loaded)
                     : [x] "m"(x), [masked] "m"(masked), [caller] "m"(caller));
    return {loaded, loaded + 10};
}
inline std::vector<uint8_t> x87_loaded(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return x87_loaded(bits);
}

// Calls a value callback (the host's convention: the callee removes its arguments and
// leaves one number on the x87 stack) with the 32-bit words as its arguments, first word
// lowest, on the host's thread for module code, where a fault is caught and named. The
// flags are cleared and control_word loaded just before the call; straight after it the
// state is read with the instructions that do not wait, so an exception left pending is
// seen and not taken; the result is stored with every exception masked, then the flags
// are cleared and the thread's control word put back.
inline X87Call x87_call(LoadedGauge& g, const std::string& what, const void* callback,
                        const std::vector<uint32_t>& words, uint16_t control_word) {
    X87Call call{};
    call.control_word = control_word;
    g.module->caller().run(what, [&] {
        X87Call* out = &call;
        const void* routine = callback;
        const uint32_t* first = words.data();
        uint32_t count = uint32_t(words.size());
        __asm__ volatile(
            "fnstcw 14(%%edi)\n\t"
            "movl %%esp, %%esi\n\t"
            "1:\n\t"
            "testl %%ecx, %%ecx\n\t"
            "jz 2f\n\t"
            "decl %%ecx\n\t"
            "pushl (%%edx,%%ecx,4)\n\t"
            "jmp 1b\n"
            "2:\n\t"
            "fnclex\n\t"
            "fldcw (%%edi)\n\t"
            "call *%%eax\n\t"
            "fnstsw 2(%%edi)\n\t"
            "fnstcw (%%edi)\n\t"
            "fnclex\n\t"
            "fldcw 16(%%edi)\n\t"
            "fstpt 4(%%edi)\n\t"
            "fnclex\n\t"
            "fldcw 14(%%edi)\n\t"
            "movl %%esi, %%esp"
            : "+a"(routine), "+c"(count), "+d"(first)
            : "D"(out)
            : "esi", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    });
    return call;
}

// The two 32-bit words a 64-bit float takes on the stack, built without the x87 unit.
inline std::vector<uint32_t> stack_words(uint64_t bits) { return {uint32_t(bits), uint32_t(bits >> 32)}; }
