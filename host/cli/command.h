// A subcommand of panelhost: each lives in its own file and adds itself to the app.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace panelhost::cli {

// run is called when the command was the one given; it returns the exit code.
struct Command {
    CLI::App* app;
    std::function<int()> run;
};

Command add_inspect(CLI::App& app);
Command add_render(CLI::App& app);
Command add_state(CLI::App& app);
Command add_click(CLI::App& app);
Command add_check(CLI::App& app);
Command add_panel(CLI::App& app);
Command add_view(CLI::App& app);
Command add_play(CLI::App& app);

}  // namespace panelhost::cli
