#pragma once
// The program's command handler: the table of the fifteen backend commands.
#include "shell/ipc.hpp"

namespace app {

// Takes the call when its name is in the table (answering it now for a
// synchronous command, later for an asynchronous one); declines any other name
// without touching the call.
bool command_dispatcher(shell::Invoke& call);

}  // namespace app
