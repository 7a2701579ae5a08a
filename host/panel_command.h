// panelhost panel PANEL.CFG: one window of a panel composed as the simulator shows it.
#pragma once

namespace panelhost {

// argv[0] is the command's name ("panel"). Returns the program's exit code.
int panel_command(int argc, char** argv);

// The command's lines for panelhost --help.
extern const char panel_usage[];

}  // namespace panelhost
