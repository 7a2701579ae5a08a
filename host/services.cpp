// The panel service table the host gives each module: plain routines that log the call
// and hand it to the Host. Nothing thrown in the host may cross module code, which has
// no unwind tables, so each service stops any exception at its own edge; and the
// element-list services refuse to be re-entered from a callback they are running.
#include "panel_host.h"

namespace panelhost {
namespace {

uintptr_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Element-list services under way, of any kind.
int walk_depth = 0;

template <typename Work> void serve(const char* service, std::vector<uintptr_t> args, Work work) {
    Host& host = Host::current();
    try {
        host.log(service, std::move(args));
        work(host);
    } catch (const std::exception& e) {
        host.violation(std::string(service) + " failed in the host: " + e.what());
    }
}

// For the services that walk the element tree: not from a callback inside another walk.
template <typename Work> void walk(const char* service, std::vector<uintptr_t> args, Work work) {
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

void HOSTCALL element_list_query(ELEMENT_HEADER* first) { serve("element_list_query", {arg(first)}, [](Host&) {}); }

void HOSTCALL element_list_install(ELEMENT_HEADER* first, uint32_t install_arg) {
    walk("element_list_install", {arg(first), install_arg}, [&](Host& h) { h.install_elements(first); });
}

void HOSTCALL element_list_initialize(ELEMENT_HEADER* first) { serve("element_list_initialize", {arg(first)}, [](Host&) {}); }

void HOSTCALL element_list_update(ELEMENT_HEADER* first) {
    walk("element_list_update", {arg(first)}, [&](Host& h) { h.update_elements(first); });
}

void HOSTCALL element_list_generate(ELEMENT_HEADER* first, uint32_t generate_arg) {
    serve("element_list_generate", {arg(first), generate_arg}, [](Host&) {});
}

void HOSTCALL element_list_plot(ELEMENT_HEADER* first) {
    walk("element_list_plot", {arg(first)}, [&](Host& h) { h.plot_elements(first); });
}

void HOSTCALL element_list_erase(ELEMENT_HEADER* first) { serve("element_list_erase", {arg(first)}, [](Host&) {}); }

void HOSTCALL element_list_kill(ELEMENT_HEADER* first) {
    walk("element_list_kill", {arg(first)}, [&](Host& h) { h.kill_elements(first); });
}

void HOSTCALL mouse_list_install(MOUSERECT* list, GAUGEHDR* gauge, void* image_word) {
    serve("mouse_list_install", {arg(list), arg(gauge), arg(image_word)}, [&](Host& h) { h.mouse_list_install(list, gauge, image_word); });
}

void HOSTCALL mouse_list_register(MOUSERECT* list, GAUGEHDR* gauge) {
    serve("mouse_list_register", {arg(list), arg(gauge)}, [&](Host& h) { h.mouse_list_register(list, gauge); });
}

void HOSTCALL mouse_list_unregister(MOUSERECT* list, GAUGEHDR* gauge) {
    serve("mouse_list_unregister", {arg(list), arg(gauge)}, [&](Host& h) { h.mouse_list_unregister(list, gauge); });
}

void HOSTCALL initialize_var(MODULE_VAR* var) {
    serve("initialize_var", {arg(var)}, [&](Host& h) { h.fetch_var("initialize_var", var); });
}

void HOSTCALL lookup_var(MODULE_VAR* var) {
    serve("lookup_var", {arg(var)}, [&](Host& h) { h.fetch_var("lookup_var", var); });
}

}  // namespace

void fill_service_table(PANELS& services) {
    services.element_list_query = element_list_query;
    services.element_list_install = element_list_install;
    services.element_list_initialize = element_list_initialize;
    services.element_list_update = element_list_update;
    services.element_list_generate = element_list_generate;
    services.element_list_plot = element_list_plot;
    services.element_list_erase = element_list_erase;
    services.element_list_kill = element_list_kill;
    services.mouse_list_install = mouse_list_install;
    services.mouse_list_register = mouse_list_register;
    services.mouse_list_unregister = mouse_list_unregister;
    services.initialize_var = initialize_var;
    services.lookup_var = lookup_var;
}

}  // namespace panelhost
