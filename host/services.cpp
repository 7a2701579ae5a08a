// Panel: the service table it gives each module. Plain routines that log the call and
// hand it to the installed gauge its records belong to. Nothing thrown in the host may
// cross module code, which has no unwind tables, so each service stops any exception at
// its own edge; and the element-list services refuse to be re-entered from a callback
// they are running.
#include "panel_host.h"

namespace panelhost {
namespace {

// The panel the services serve: the one host of the process.
Panel* service_panel = nullptr;

}  // namespace

Panel* set_service_panel(Panel* panel) {
    Panel* outer = service_panel;
    service_panel = panel;
    return outer;
}

// The one way in to the host's service behaviour.
struct ServiceDesk {
    // Work runs for the gauge the records name; a call that names no installed gauge
    // breaks a host rule, kept on the module whose code made it.
    template <typename Work> static void serve(const char* service, std::vector<uintptr_t> args, InstalledGauge* gauge, Work work) {
        Panel& panel = *service_panel;
        try {
            const bool keep = panel.options.keep_service_calls;
            if (keep) panel.calls.push_back({service, args});
            if (!gauge) {
                const std::string rule = std::string(service) + ": its records belong to no gauge installed on the panel";
                for (const auto& m : panel.modules())
                    if (m->caller().running()) return m->violations.push_back(rule);
                return;
            }
            if (keep) gauge->calls.push_back({service, std::move(args)});
            work(*gauge);
        } catch (const std::exception& e) {
            if (gauge) gauge->violation(std::string(service) + " failed in the host: " + e.what());
        }
    }

    // For the services that walk the element tree: not from a callback inside another walk.
    template <typename Work> static void walk(const char* service, std::vector<uintptr_t> args, InstalledGauge* gauge, Work work) {
        serve(service, std::move(args), gauge, [&](InstalledGauge& g) {
            if (walk_depth > 0)
                return g.violation(std::string("a callback called ") + service +
                                   " while the host was walking the element list for it: the host is not re-entered");
            ++walk_depth;
            struct Leave {
                ~Leave() { --walk_depth; }
            } leave;
            work(g);
        });
    }

    // Element-list services under way, of any kind.
    static inline int walk_depth = 0;

    static uintptr_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    static InstalledGauge* of(const ELEMENT_HEADER* first) { return service_panel->gauge_of_element(first); }
    static InstalledGauge* of(const GAUGEHDR* gauge) { return service_panel->gauge_of_header(gauge); }

    // The table's routines.
    static void HOSTCALL element_list_query(ELEMENT_HEADER* first) { serve("element_list_query", {arg(first)}, of(first), [](InstalledGauge&) {}); }

    static void HOSTCALL element_list_install(ELEMENT_HEADER* first, uint32_t install_arg) {
        walk("element_list_install", {arg(first), install_arg}, of(first), [&](InstalledGauge& g) { g.install_elements(first); });
    }

    static void HOSTCALL element_list_initialize(ELEMENT_HEADER* first) {
        serve("element_list_initialize", {arg(first)}, of(first), [](InstalledGauge&) {});
    }

    static void HOSTCALL element_list_update(ELEMENT_HEADER* first) {
        walk("element_list_update", {arg(first)}, of(first), [&](InstalledGauge& g) { g.update_elements(first); });
    }

    static void HOSTCALL element_list_generate(ELEMENT_HEADER* first, uint32_t generate_arg) {
        serve("element_list_generate", {arg(first), generate_arg}, of(first), [](InstalledGauge&) {});
    }

    static void HOSTCALL element_list_plot(ELEMENT_HEADER* first) {
        walk("element_list_plot", {arg(first)}, of(first), [&](InstalledGauge& g) { g.plot_elements(first); });
    }

    static void HOSTCALL element_list_erase(ELEMENT_HEADER* first) { serve("element_list_erase", {arg(first)}, of(first), [](InstalledGauge&) {}); }

    static void HOSTCALL element_list_kill(ELEMENT_HEADER* first) {
        walk("element_list_kill", {arg(first)}, of(first), [&](InstalledGauge& g) { g.kill_elements(first); });
    }

    static void HOSTCALL mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word) {
        serve("mouse_list_install", {arg(list), arg(gauge), arg(image_word)}, of(gauge),
              [&](InstalledGauge& g) { g.mouse_list_install(list, image_word); });
    }

    static void HOSTCALL mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
        serve("mouse_list_register", {arg(list), arg(gauge)}, of(gauge), [&](InstalledGauge& g) { g.mouse_list_register(list, gauge); });
    }

    static void HOSTCALL mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
        serve("mouse_list_unregister", {arg(list), arg(gauge)}, of(gauge), [&](InstalledGauge& g) { g.mouse_list_unregister(list, gauge); });
    }

    static void HOSTCALL initialize_var(MODULE_VAR* var) {
        serve("initialize_var", {arg(var)}, service_panel->gauge_of_record(var), [&](InstalledGauge& g) { g.fetch_var("initialize_var", var); });
    }

    static void HOSTCALL lookup_var(MODULE_VAR* var) {
        serve("lookup_var", {arg(var)}, service_panel->gauge_of_record(var), [&](InstalledGauge& g) { g.fetch_var("lookup_var", var); });
    }};

void fill_service_table(PANELS& services) {
    using S = ServiceDesk;
    services.element_list_query = S::element_list_query;
    services.element_list_install = S::element_list_install;
    services.element_list_initialize = S::element_list_initialize;
    services.element_list_update = S::element_list_update;
    services.element_list_generate = S::element_list_generate;
    services.element_list_plot = S::element_list_plot;
    services.element_list_erase = S::element_list_erase;
    services.element_list_kill = S::element_list_kill;
    services.mouse_list_install = S::mouse_list_install;
    services.mouse_list_register = S::mouse_list_register;
    services.mouse_list_unregister = S::mouse_list_unregister;
    services.initialize_var = S::initialize_var;
    services.lookup_var = S::lookup_var;
}

}  // namespace panelhost
