/*
 * Routes each call to dispatch_command over the program's own command table.
 */
#include "lib/command_dispatcher.hpp"

#include "lib/commands.hpp"

namespace app {

bool command_dispatcher(shell::Invoke& call) { return dispatch_command(command_table(), call); }

}  // namespace app
