// Part of the loaded module (see module_call.h).
#include "module_call.h"

#include <cstdio>
#include <cstring>

#include "host_records.h"

namespace panelhost {
namespace {

// One caller is active at a time; the fault handler finds it here.
ModuleCaller* active = nullptr;
DWORD active_thread = 0;
char running_name[128] = "";
EXCEPTION_RECORD fault_record;
bool faulted = false;
// Module code on the worker called ExitProcess, with this code.
bool ended_process = false;
unsigned ended_process_code = 0;
// The module that holds the faulting instruction, named on the faulting thread (which may
// hold the loader lock the lookup needs).
char fault_module[MAX_PATH] = "";
uintptr_t fault_module_base = 0;

// The frame the routines are called through: it loads known values into the registers
// the callee must keep, and records them, with the stack pointer, after it returns.
extern "C" {
uint32_t panelhost_saved_esp, panelhost_after[5];
uint32_t panelhost_checked_call(const void* routine, uint32_t argument_count, uint32_t argument);
}
asm(R"(
    .text
    .globl _panelhost_checked_call
_panelhost_checked_call:
    push %ebp
    push %ebx
    push %esi
    push %edi
    mov 20(%esp), %eax
    mov 24(%esp), %ecx
    mov 28(%esp), %edx
    mov %esp, _panelhost_saved_esp
    test %ecx, %ecx
    jz 1f
    push %edx
1:
    mov $0x1BADB0B1, %ebx
    mov $0x2BADB0B2, %esi
    mov $0x3BADB0B3, %edi
    mov $0x4BADB0B4, %ebp
    call *%eax
    mov %esp, _panelhost_after
    mov %ebx, _panelhost_after+4
    mov %esi, _panelhost_after+8
    mov %edi, _panelhost_after+12
    mov %ebp, _panelhost_after+16
    mov _panelhost_saved_esp, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)");

uint16_t control_word() {
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void set_control_word(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

// Registers on the x87 stack, from the tag word: 11 marks an empty one.
int x87_depth() {
    uint32_t env[7];
    asm volatile("fnstenv %0" : "=m"(env));
    const uint32_t tags = env[2] & 0xFFFF;
    int used = 0;
    for (int i = 0; i < 8; ++i) used += ((tags >> (2 * i)) & 3) != 3;
    asm volatile("fldenv %0" : : "m"(env));
    return used;
}

bool is_fault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: case EXCEPTION_ILLEGAL_INSTRUCTION: case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO: case EXCEPTION_INT_OVERFLOW: case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: case EXCEPTION_FLT_INVALID_OPERATION: case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW: case EXCEPTION_FLT_INEXACT_RESULT: case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK: case EXCEPTION_DATATYPE_MISALIGNMENT: case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR: case EXCEPTION_BREAKPOINT: case EXCEPTION_SINGLE_STEP:
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: case EXCEPTION_INVALID_DISPOSITION: case EXCEPTION_GUARD_PAGE:
        return true;
    default:
        return false;
    }
}

// The worker stops where it faulted: the caller is told, and ends the thread.
void park_worker(EXCEPTION_POINTERS* info, HANDLE done) {
    fault_record = *info->ExceptionRecord;
    fault_module[0] = 0;
    fault_module_base = 0;
    MEMORY_BASIC_INFORMATION where{};
    if (VirtualQuery(fault_record.ExceptionAddress, &where, sizeof where) && where.AllocationBase) {
        char path[MAX_PATH];
        if (GetModuleFileNameA(static_cast<HMODULE>(where.AllocationBase), path, sizeof path)) {
            const char* name = path;
            for (const char* p = path; *p; ++p)
                if (*p == '\\' || *p == '/') name = p + 1;
            snprintf(fault_module, sizeof fault_module, "%s", name);
            fault_module_base = reinterpret_cast<uintptr_t>(where.AllocationBase);
        }
    }
    faulted = true;
    SetEvent(done);
    for (;;) Sleep(INFINITE);
}

HANDLE active_done = nullptr;

LONG CALLBACK on_fault(EXCEPTION_POINTERS* info) {
    if (!active || GetCurrentThreadId() != active_thread || !is_fault(info->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    park_worker(info, active_done);
    return EXCEPTION_CONTINUE_SEARCH;
}

// What no handler took: a raised exception from module code, or one on another thread.
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info) {
    if (active && GetCurrentThreadId() == active_thread) park_worker(info, active_done);
    char line[200];
    snprintf(line, sizeof line, "panelhost: a thread of the module crashed: exception 0x%08lX\n",
             static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(strlen(line)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), exit_gauge_crashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::string hex8(uintptr_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(v));
    return text;
}

}  // namespace

const char* routine_running() { return running_name; }

bool stop_module_ending_process(unsigned code) {
    if (!active || GetCurrentThreadId() != active_thread) return false;
    ended_process_code = code;
    ended_process = true;
    SetEvent(active_done);
    for (;;) Sleep(INFINITE);
}

InnerCall::InnerCall(ModuleCaller& caller, const char* element_kind, const void* callback, const void* element)
    : caller_(caller), outer_(caller.inner_) {
    caller.inner_ = {element_kind, reinterpret_cast<uintptr_t>(callback), reinterpret_cast<uintptr_t>(element)};
}

InnerCall::~InnerCall() { caller_.inner_ = outer_; }

std::string ModuleCaller::running_now() const {
    if (!inner_.kind) return what_;
    auto name = [&](uintptr_t a) { return describe_address ? describe_address(a) : hex8(a); };
    return std::string("the ") + inner_.kind + " callback at " + name(inner_.code) + " (of the " + inner_.kind + " at " +
           name(inner_.element) + ", run inside " + what_ + ")";
}

std::string describe_fault(const EXCEPTION_RECORD& r, const std::function<std::string(uintptr_t)>& where) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(r.ExceptionAddress);
    std::string place = where ? where(at) : hex8(at);
    if (place.rfind("0x", 0) == 0 && fault_module[0] && &r == &fault_record) {
        char offset[32];
        snprintf(offset, sizeof offset, "+0x%lX", static_cast<unsigned long>(at - fault_module_base));
        place = fault_module + std::string(offset);
    }
    switch (r.ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR: {
        const ULONG_PTR kind = r.NumberParameters >= 2 ? r.ExceptionInformation[0] : 0;
        const char* verb = kind == 1 ? "writing" : kind == 8 ? "executing" : "reading";
        return std::string("access violation ") + verb + " " + hex8(r.NumberParameters >= 2 ? r.ExceptionInformation[1] : 0) +
               " at " + place;
    }
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction at " + place;
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction at " + place;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero at " + place;
    case EXCEPTION_INT_OVERFLOW: return "integer overflow at " + place;
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow at " + place;
    case EXCEPTION_BREAKPOINT: return "breakpoint at " + place;
    default:
        if (r.ExceptionCode >= EXCEPTION_FLT_DENORMAL_OPERAND && r.ExceptionCode <= EXCEPTION_FLT_UNDERFLOW)
            return "x87 exception " + hex8(r.ExceptionCode) + " at " + place;
        return "exception " + hex8(r.ExceptionCode) + " at " + place;
    }
}

ModuleCaller::ModuleCaller() {
    static bool handlers_set = false;
    if (!handlers_set) {
        // No system dialog and no debugger for anything module code does.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        AddVectoredExceptionHandler(1, on_fault);
        SetUnhandledExceptionFilter(on_unhandled);
        handlers_set = true;
    }
}

ModuleCaller::~ModuleCaller() {
    if (active == this) active = nullptr;
}

namespace {

// How long each side of the hand-over watches before it sleeps: the module thread long
// enough for the host's next call (the next routine of a gauge, or the next gauge's), the
// host for a routine's usual run.
constexpr double worker_spin_seconds = 50e-6, host_spin_seconds = 2e-3;

// Waits up to spin_seconds watching seq for a change away from seen (true), then false.
bool spin_until_changed(const std::atomic<uint32_t>& seq, uint32_t seen, double spin_seconds) {
    static const double ticks_per_second = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    const LONGLONG limit = LONGLONG(spin_seconds * ticks_per_second);
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (seq.load() != seen) return true;
            YieldProcessor();
        }
        QueryPerformanceCounter(&now);
        if (now.QuadPart - start.QuadPart > limit) return false;
    }
}

// The one thread module code runs on, whichever module it is, until a call fails on it:
// a call that faults, does not return or ends it leaves it unusable, and the next call
// starts another. The host numbers each call in go_seq, the thread answers in done_seq.
// Each watches the other's number a moment before it sleeps on its event, and the other
// sets the event only for a sleeper, so that calls in quick succession (one gauge's
// routines, then the next gauge's) need no trip through the system's waits.
struct ModuleThread {
    HANDLE thread = nullptr, go = nullptr, done = nullptr;
    DWORD id = 0;
    std::atomic<uint32_t> go_seq{0}, done_seq{0};
    std::atomic<bool> asleep{false}, host_asleep{false};
    const std::function<void()>* job = nullptr;
    uint16_t control_word = 0;  // the calling thread's, which module code runs with

    static DWORD WINAPI main(void* self) {
        auto* t = static_cast<ModuleThread*>(self);
        uint32_t seen = 0;
        for (;;) {
            if (!spin_until_changed(t->go_seq, seen, worker_spin_seconds)) {
                t->asleep = true;
                while (t->go_seq.load() == seen) WaitForSingleObject(t->go, INFINITE);
                t->asleep = false;
            }
            seen = t->go_seq.load();
            set_control_word(t->control_word);
            (*t->job)();
            t->done_seq = seen;
            if (t->host_asleep.load()) SetEvent(t->done);
        }
    }
};

ModuleThread* module_thread = nullptr;

ModuleThread& usable_module_thread() {
    if (module_thread) return *module_thread;
    auto* t = new ModuleThread;
    t->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    t->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A generous stack: module code expects what a program's main thread has.
    t->thread = CreateThread(nullptr, 1 << 20, ModuleThread::main, t, 0, &t->id);
    if (!t->thread) {
        CloseHandle(t->go), CloseHandle(t->done);
        delete t;
        throw std::runtime_error("cannot start the thread module code runs on");
    }
    module_thread = t;
    return *t;
}

// The thread that holds the loader's lock (0: none), from the process environment block,
// whose word at 0xA0 points at the lock, a critical section that names its owner.
DWORD loader_lock_owner() {
    uintptr_t peb;
    asm volatile("movl %%fs:0x30, %0" : "=r"(peb));
    const auto* lock = *reinterpret_cast<const CRITICAL_SECTION* const*>(peb + 0xA0);
    return lock ? DWORD(reinterpret_cast<uintptr_t>(lock->OwningThread)) : 0;
}

// Set once a thread was stopped inside the loader (module code that hung or faulted in a
// DllMain it set off): the lock stays held, every later thread would wait on it at its
// start and every load for good, so no module code runs again. What was stopped there.
std::string loader_held_by;

// A call failed on the thread: stopped (unless it ended) before anything it left is read,
// and replaced at the next call. Its record is kept: a thread that does not stop at once
// may still read it. True when it was stopped holding the loader's lock.
bool retire_module_thread(bool ended) {
    ModuleThread* t = module_thread;
    module_thread = nullptr;
    if (!ended) TerminateThread(t->thread, 0);
    const bool stopped = WaitForSingleObject(t->thread, 500) == WAIT_OBJECT_0;
    const bool held_loader = loader_lock_owner() == t->id;
    if (!stopped) return held_loader;
    CloseHandle(t->thread), CloseHandle(t->go), CloseHandle(t->done);
    delete t;
    return held_loader;
}

}  // namespace

DWORD ModuleCaller::wait_done(uint32_t seq) {
    ModuleThread& t = *module_thread;
    if (spin_until_changed(t.done_seq, seq - 1, host_spin_seconds)) return WAIT_OBJECT_0;
    const ULONGLONG start = GetTickCount64();
    t.host_asleep = true;
    DWORD woke = WAIT_TIMEOUT;
    for (;;) {
        // A fault or an end of the process sets the event without answering the call.
        if (t.done_seq.load() == seq || faulted || ended_process) {
            woke = WAIT_OBJECT_0;
            break;
        }
        const ULONGLONG spent = GetTickCount64() - start;
        const DWORD ms = timeout_ms_ == INFINITE ? INFINITE : spent >= timeout_ms_ ? 0 : DWORD(timeout_ms_ - spent);
        HANDLE waits[] = {t.done, t.thread};
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, ms);
        if (r == WAIT_OBJECT_0) continue;
        if (t.done_seq.load() == seq || faulted || ended_process) {
            woke = WAIT_OBJECT_0;
            break;
        }
        woke = r == WAIT_OBJECT_0 + 1 ? r : WAIT_TIMEOUT;
        break;
    }
    t.host_asleep = false;
    return woke;
}

void ModuleCaller::run(const std::string& what, const std::function<void()>& job) {
    if (broken_) throw GaugeFailure(exit_host_rule_broken, what + " not run: the module failed before");
    if (!loader_held_by.empty())
        throw GaugeFailure(exit_host_rule_broken, what + " not run: " + loader_held_by + " was stopped inside the loader, which it still holds");
    if (running_) {
        // Module code reached the host, which calls module code again: run it in place.
        job();
        return;
    }
    ModuleThread& t = usable_module_thread();
    // Module code runs with the control word of the thread that calls it, as if it ran there.
    host_control_word_ = control_word();
    t.control_word = host_control_word_;
    t.job = &job;
    what_ = what;
    snprintf(running_name, sizeof running_name, "%s", what.c_str());
    active = this;
    active_thread = t.id;
    active_done = t.done;
    faulted = false;
    ended_process = false;
    inner_ = {};
    running_ = true;
    const uint32_t seq = t.go_seq.load() + 1;
    t.go_seq = seq;
    if (t.asleep.load()) SetEvent(t.go);
    const DWORD woke = wait_done(seq);
    running_ = false;
    running_name[0] = 0;
    if (woke == WAIT_OBJECT_0 && !faulted && !ended_process) {
        if (after_call) after_call(what);
        return;
    }
    broken_ = true;
    const bool held_loader = retire_module_thread(woke == WAIT_OBJECT_0 + 1);
    const std::string culprit = running_now();
    if (held_loader) loader_held_by = culprit + (module_name.empty() ? "" : " of " + module_name);
    // The module hears of no thread started after (asked of the loader, unless it is held).
    else if (module_handle && what != "DllMain") DisableThreadLibraryCalls(module_handle);
    inner_ = {};
    if (woke == WAIT_OBJECT_0 && ended_process)
        throw GaugeFailure(exit_host_rule_broken, culprit + " ended the process (exit code " + std::to_string(ended_process_code) +
                                                      "): only the host may end it");
    if (woke == WAIT_OBJECT_0)
        throw GaugeFailure(exit_gauge_crashed, culprit + " crashed: " + describe_fault(fault_record, describe_address));
    if (woke == WAIT_OBJECT_0 + 1)
        throw GaugeFailure(exit_host_rule_broken, culprit + " ended the host's thread it ran on");
    throw GaugeFailure(exit_gauge_hung, culprit + " did not return within " + timeout_text_ + " s (--timeout)");
}

void ModuleCaller::set_timeout(double seconds) {
    timeout_ms_ = seconds >= 4e6 ? INFINITE : DWORD(seconds * 1000.0 + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%g", seconds);
    timeout_text_ = text;
}

void ModuleCaller::call_routine(const std::string& what, const void* routine, bool has_argument, uint32_t argument) {
    if (running_) {
        // From inside module code (a callback the host runs for a service): a plain call.
        if (has_argument) reinterpret_cast<void(HOSTCALL*)(uint32_t)>(const_cast<void*>(routine))(argument);
        else reinterpret_cast<void(HOSTCALL*)()>(const_cast<void*>(routine))();
        return;
    }
    CallerState state;
    std::function<void()> job = [&] {
        state.control_word_before = control_word();
        panelhost_checked_call(routine, has_argument ? 1 : 0, argument);
        state.control_word_after = control_word();
        state.x87_left_on_stack = x87_depth();
        if (state.x87_left_on_stack) asm volatile("fninit");
        set_control_word(host_control_word_);
    };
    run(what, job);
    state.stack_difference = int(panelhost_after[0] - panelhost_saved_esp);
    state.stack_balanced = state.stack_difference == 0;
    static const char* const names[] = {"ebx", "esi", "edi", "ebp"};
    static const uint32_t given[] = {0x1BADB0B1, 0x2BADB0B2, 0x3BADB0B3, 0x4BADB0B4};
    for (int i = 0; i < 4; ++i)
        if (panelhost_after[1 + i] != given[i]) {
            state.registers_kept = false;
            state.registers_changed += (state.registers_changed.empty() ? "" : ", ") + std::string(names[i]);
        }
    last_ = state;
}

}  // namespace panelhost
