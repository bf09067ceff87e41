#pragma once
#include <memory>
#include <optional>

#include "shell/app.hpp"

namespace app {

// The program's main routine: assembles the shell, builds the context on the
// start-up thread, builds and runs the application. Does not return while the
// application runs.
void run_app();

// The setup hook: keeps the first application handle it is given.
void store_app_handle(shell::AppHandle& app);

// Filled once by the setup hook; read by nobody.
const std::optional<shell::AppHandle>& app_handle();

}  // namespace app
