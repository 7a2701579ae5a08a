// The host's calling convention, checked from a call site written by hand rather than
// taken from our headers: every lifecycle routine, start and stop hook, value callback
// and DllMain of a real module is called from the assembly thunk below, which pushes the
// arguments itself. Each must remove exactly its arguments from the stack, keep EBX, ESI,
// EDI and EBP, and leave the x87 stack as the convention says: a value callback one
// number on it, the rest nothing.
#include <cstdio>
#include <string>

#include "gauge_fixture.h"
#include "text_helpers.h"

// What the thunk saw around the last call. Its offsets are the thunk's.
struct CallRecord {
    uint32_t esp_before, esp_after;   // ESP before the pushes and after the return
    uint32_t ebx, esi, edi, ebp, eax;  // as the routine left them
    uint16_t status_before, status_after;
    uint64_t result_bits;  // the number a value callback left on the x87 stack
};
static_assert(sizeof(CallRecord) == 40);
extern "C" CallRecord call_record;
CallRecord call_record;

// call_thunk(routine, args, count, returns_number), cdecl: pushes args[count-1] down to
// args[0], loads EBX, ESI, EDI and EBP with marks, calls the routine, records what it left
// and puts the stack back from its own copy, whatever the routine did to it.
extern "C" void call_thunk(uint32_t routine, const uint32_t* args, uint32_t count, uint32_t returns_number);

constexpr uint32_t mark_ebx = 0xB0B0B0B1, mark_esi = 0x5E5E5E51, mark_edi = 0xD1D1D1D1, mark_ebp = 0xBEBEBEB1;

__asm__(R"(
    .data
    .balign 4
thunk_routine: .long 0
    .text
    .globl _call_thunk
_call_thunk:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl %eax, thunk_routine
    movl 24(%esp), %edx
    movl 28(%esp), %ecx
    movl %esp, _call_record
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  fnstsw _call_record+28
    movl $0xB0B0B0B1, %ebx
    movl $0x5E5E5E51, %esi
    movl $0xD1D1D1D1, %edi
    movl $0xBEBEBEB1, %ebp
    call *thunk_routine
    movl %esp, _call_record+4
    movl %ebx, _call_record+8
    movl %esi, _call_record+12
    movl %edi, _call_record+16
    movl %ebp, _call_record+20
    movl %eax, _call_record+24
    fnstsw _call_record+30
    movl _call_record, %esp
    cmpl $0, 32(%esp)
    je 3f
    fstpl _call_record+32
3:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

int x87_top(uint16_t status) { return (status >> 11) & 7; }

struct Routine {
    std::string name;
    uint32_t address;
    std::vector<uint32_t> args;
    bool returns_number;
};

void check_call(const Routine& r) {
    call_thunk(r.address, r.args.data(), uint32_t(r.args.size()), r.returns_number);
    const CallRecord c = call_record;
    const int pushed = (x87_top(c.status_before) - x87_top(c.status_after) + 8) % 8;
    CHECK_MESSAGE(c.esp_after == c.esp_before, r.name, " with ", r.args.size(), " argument words: ESP after the return ",
                  hex(c.esp_after), ", expected ", hex(c.esp_before), " (the arguments removed by the routine)");
    CHECK_MESSAGE(c.ebx == mark_ebx, r.name, ": EBX got ", hex(c.ebx), ", expected ", hex(mark_ebx));
    CHECK_MESSAGE(c.esi == mark_esi, r.name, ": ESI got ", hex(c.esi), ", expected ", hex(mark_esi));
    CHECK_MESSAGE(c.edi == mark_edi, r.name, ": EDI got ", hex(c.edi), ", expected ", hex(mark_edi));
    CHECK_MESSAGE(c.ebp == mark_ebp, r.name, ": EBP got ", hex(c.ebp), ", expected ", hex(mark_ebp));
    CHECK_MESSAGE(pushed == (r.returns_number ? 1 : 0), r.name, ": left ", pushed, " numbers on the x87 stack, expected ",
                  r.returns_number ? 1 : 0);
}

// The entry point, from the module's own headers as the loader reads them.
uint32_t entry_point(HMODULE module) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return address(base + nt->OptionalHeader.AddressOfEntryPoint);
}

}  // namespace

TEST_CASE("every routine, hook, value callback and DllMain removes its arguments and keeps the callee's registers") {
    LoadedGauge g;
    const GAUGEHDR* h = g.header();
    const LINKAGE* linkage = g.module->linkage();
    const auto routine = [&](const char* name, size_t offset, std::vector<uint32_t> args) {
        return Routine{name, word_at(h, offset), std::move(args), false};
    };
    std::vector<Routine> routines = {
        routine("gauge_query", 12, {}), routine("gauge_install", 16, {0x1234}), routine("gauge_initialize", 20, {}),
        routine("gauge_update", 24, {}), routine("gauge_generate", 28, {0x55}), routine("gauge_draw", 32, {}),
    };
    // Value callbacks, found in the element tree as the host finds them: a string's takes
    // the number to show (two words), an icon's one word.
    const uint64_t number = bits_of(35000.0);
    for (ELEMENT_HEADER* e : g.gauge->elements()) {
        if (word_at(e, 0) == 2)
            routines.push_back({"string callback", word_at(e, 196), {uint32_t(number), uint32_t(number >> 32)}, true});
        if (word_at(e, 0) == 4) routines.push_back({"icon callback", word_at(e, 96), {address(e)}, true});
    }
    routines.push_back(routine("gauge_kill", 36, {}));
    routines.push_back({"module_init", word_at(linkage, 4), {}, false});
    routines.push_back({"module_deinit", word_at(linkage, 8), {}, false});
    REQUIRE(routines.size() >= 10);
    for (const Routine& r : routines) check_call(r);

    // DLL_THREAD_ATTACH: the module has no work for it, as for every reason.
    const Routine dll_main{"DllMain", entry_point(g.module->handle()),
                           {address(g.module->handle()), DLL_THREAD_ATTACH, 0}, false};
    check_call(dll_main);
    CHECK_MESSAGE(call_record.eax == 1, "DllMain returned ", hex(call_record.eax), ", expected TRUE");
}
