// Simulator variables: what --set gives, what initialize_var and lookup_var store.
#include "panel_host.h"

namespace panelhost {

// A token nothing has set reads as 0.0, and looking it up adds no entry.
double Host::var(uint32_t token) const {
    auto it = variables_.find(token);
    return it == variables_.end() ? 0.0 : it->second;
}

void Host::fetch_var(const char* service, MODULE_VAR* var) {
    // The whole record must be writable, since the value is stored back into it; a failed check
    // leaves both the record and tokens_read_ untouched.
    if (!image_.writable(var, sizeof *var))
        return violation(std::string(service) + ": the variable record at " + image_.describe(var) +
                         (image_.readable(var, sizeof *var) ? " lies in read-only data, where the host must store its value"
                                                            : " is not in the module"));
    tokens_read_.insert(var->token);
    // The parameter var hides the method of that name, hence this->.
    var->value = this->var(var->token);
}

}  // namespace panelhost
