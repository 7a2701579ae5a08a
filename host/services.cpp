// The panel service table the host gives each module: plain routines that log the call
// and hand it to the Host. Nothing thrown in the host may cross module code, which has
// no unwind tables, so each service stops any exception at its own edge; and the
// element-list services refuse to be re-entered from a callback they are running.
#include "panel_host.h"

namespace panelhost {

// The one way in to the host's service behaviour.
struct ServiceDesk {
    template <typename Work> static void serve(const char* service, std::vector<uintptr_t> args, Work work) {
        Host& host = Host::current();
        try {
            host.log(service, std::move(args));
            work(host);
        } catch (const std::exception& e) {
            host.violation(std::string(service) + " failed in the host: " + e.what());
        }
    }

    // For the services that walk the element tree: not from a callback inside another walk.
    template <typename Work> static void walk(const char* service, std::vector<uintptr_t> args, Work work) {
        serve(service, std::move(args), [&](Host& host) {
            if (walk_depth > 0)
                return host.violation(std::string("a callback called ") + service +
                                      " while the host was walking the element list for it: the host is not re-entered");
            ++walk_depth;
            struct Leave {
                ~Leave() { --walk_depth; }
            } leave;
            work(host);
        });
    }

    // Element-list services under way, of any kind.
    static inline int walk_depth = 0;

    static uintptr_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

    // The table's routines.
    static void HOSTCALL element_list_query(ELEMENT_HEADER* first) { serve("element_list_query", {arg(first)}, [](Host&) {}); }

    static void HOSTCALL element_list_install(ELEMENT_HEADER* first, uint32_t install_arg) {
        walk("element_list_install", {arg(first), install_arg}, [&](Host& h) { h.install_elements(first); });
    }

    static void HOSTCALL element_list_initialize(ELEMENT_HEADER* first) { serve("element_list_initialize", {arg(first)}, [](Host&) {}); }

    static void HOSTCALL element_list_update(ELEMENT_HEADER* first) {
        walk("element_list_update", {arg(first)}, [&](Host& h) { h.update_elements(first); });
    }

    static void HOSTCALL element_list_generate(ELEMENT_HEADER* first, uint32_t generate_arg) {
        serve("element_list_generate", {arg(first), generate_arg}, [](Host&) {});
    }

    static void HOSTCALL element_list_plot(ELEMENT_HEADER* first) {
        walk("element_list_plot", {arg(first)}, [&](Host& h) { h.plot_elements(first); });
    }

    static void HOSTCALL element_list_erase(ELEMENT_HEADER* first) { serve("element_list_erase", {arg(first)}, [](Host&) {}); }

    static void HOSTCALL element_list_kill(ELEMENT_HEADER* first) {
        walk("element_list_kill", {arg(first)}, [&](Host& h) { h.kill_elements(first); });
    }

    static void HOSTCALL mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word) {
        serve("mouse_list_install", {arg(list), arg(gauge), arg(image_word)}, [&](Host& h) { h.mouse_list_install(list, gauge, image_word); });
    }

    static void HOSTCALL mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
        serve("mouse_list_register", {arg(list), arg(gauge)}, [&](Host& h) { h.mouse_list_register(list, gauge); });
    }

    static void HOSTCALL mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
        serve("mouse_list_unregister", {arg(list), arg(gauge)}, [&](Host& h) { h.mouse_list_unregister(list, gauge); });
    }

    static void HOSTCALL initialize_var(MODULE_VAR* var) {
        serve("initialize_var", {arg(var)}, [&](Host& h) { h.fetch_var("initialize_var", var); });
    }

    static void HOSTCALL lookup_var(MODULE_VAR* var) {
        serve("lookup_var", {arg(var)}, [&](Host& h) { h.fetch_var("lookup_var", var); });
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
