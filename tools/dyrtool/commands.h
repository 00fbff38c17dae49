// The command-line registration of the collection commands (repair, edit,
// join, sheet): each adds its subcommand and options to the tool's parser
// and hands back what runs it once the command line is read.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace dyrtool {

// The subcommand, and the procedure that runs it once parsed (its exit status).
struct Registered {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Registered register_repair(CLI::App& app);
Registered register_edit(CLI::App& app);
Registered register_join(CLI::App& app);
Registered register_sheet(CLI::App& app);

}  // namespace dyrtool
