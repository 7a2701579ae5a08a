// Reports: what a gauge shows after its updates, as the host holds it: each element's value, the
// readout's text, the image each icon shows, and each module variable's value.
#pragma once

#include "panel_host.h"
#include "report.h"

namespace panelhost {

// The first member is the gauge's name.
ordered_json state_report(InstalledGauge& gauge);

}  // namespace panelhost
