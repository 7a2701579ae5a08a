// Part of the loaded module.
// Every call into module code goes through here: it runs on the host's one module thread,
// shared by every module as the simulator runs every gauge on one thread, under a time limit, with faults caught and described, and with the stack,
// the callee-saved registers and the x87 state compared before and after. A call that
// faults or does not return leaves the module unusable: nothing of it runs again.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "exit_codes.h"

namespace panelhost {

// The gauge crashed, did not return, or broke a host rule: what ran and what happened.
struct GaugeFailure : std::runtime_error {
    ExitCode code;
    GaugeFailure(ExitCode c, const std::string& message) : std::runtime_error(message), code(c) {}
};

// What a routine left behind it, against what the host gave it.
struct CallerState {
    bool stack_balanced = true;
    int stack_difference = 0;  // bytes the callee removed beyond its arguments (negative: fewer)
    bool registers_kept = true;
    std::string registers_changed;  // "ebx, esi"
    uint16_t control_word_before = 0, control_word_after = 0;
    int x87_left_on_stack = 0;
};

class ModuleCaller {
public:
    ModuleCaller();
    ~ModuleCaller();
    ModuleCaller(const ModuleCaller&) = delete;
    ModuleCaller& operator=(const ModuleCaller&) = delete;

    // Runs job on the worker thread. Throws GaugeFailure when it faults, outlives the
    // time limit or ends the worker thread; afterwards broken() stays true.
    void run(const std::string& what, const std::function<void()>& job);
    // Calls a routine of the module (none or one 32-bit argument, removed by the callee)
    // through a frame that checks what it must keep; the result of the comparison is in last().
    void call_routine(const std::string& what, const void* routine, bool has_argument, uint32_t argument);

    const CallerState& last() const { return last_; }
    bool broken() const { return broken_; }
    bool running() const { return running_; }
    const std::string& running_what() const { return what_; }

    // Set apart from the calls: the calls themselves do no floating-point arithmetic of
    // the host's, which would fault or leave flags under a control word a caller unmasked.
    void set_timeout(double seconds);

    // Run after each call from the host returns, to look for what the module did
    // outside it (wrote to standard output); may throw GaugeFailure.
    std::function<void(const std::string& what)> after_call;
    // Names an address for a fault report: "vexa_x.gau+0x1234", or the number.
    std::function<std::string(uintptr_t)> describe_address;

    // What runs now: the routine, or module code the host runs inside it (a value
    // callback), which a fault, a hang or an end of the process is blamed on.
    std::string running_now() const;

    // The module's handle while it is loaded: once its code has failed, the module
    // threads started after it (one replaces a thread the failure ended) do not tell it.
    HMODULE module_handle = nullptr;
    std::string module_name;  // its file's name, for what is said of it

private:
    friend class InnerCall;
    struct Inner {
        const char* kind = nullptr;  // "string", "icon": the element whose callback runs
        uintptr_t code = 0, element = 0;
    };
    Inner inner_;
    // Waits for the module thread to finish call seq, within the time limit: WAIT_OBJECT_0
    // once it has (or has faulted or ended the process), WAIT_OBJECT_0 + 1 when the thread
    // ended, WAIT_TIMEOUT.
    DWORD wait_done(uint32_t seq);

    DWORD timeout_ms_ = 10000;
    std::string timeout_text_ = "10";
    std::string what_;
    bool running_ = false, broken_ = false;
    CallerState last_;
    uint16_t host_control_word_ = 0;
};

// Marks module code that the host calls from inside a routine, for as long as it runs:
// an element's value callback, called by element_list_update.
class InnerCall {
public:
    InnerCall(ModuleCaller& caller, const char* element_kind, const void* callback, const void* element);
    ~InnerCall();
    InnerCall(const InnerCall&) = delete;
    InnerCall& operator=(const InnerCall&) = delete;

private:
    ModuleCaller& caller_;
    ModuleCaller::Inner outer_;
};

// Module code on the worker that ends the process (ExitProcess) stops there instead, and
// its call fails like any broken rule; returns only on any other thread (false).
bool stop_module_ending_process(unsigned code);

// Describes a fault as one phrase: "access violation writing 0x00000010 at vexa_x.gau+0x1234".
std::string describe_fault(const EXCEPTION_RECORD& record, const std::function<std::string(uintptr_t)>& where);

// The routine running now on the worker, for a process that ends under it ("" when none).
const char* routine_running();

}  // namespace panelhost
