#pragma once
// Handing work to the main thread, the only thread that touches windows and web
// views. The platform installs its dispatcher when it starts; until then (and in
// unit tests that install none) work runs at once on the calling thread.
#include <functional>

namespace shell {

using MainDispatcher = std::function<void(std::function<void()>)>;

void set_main_dispatcher(MainDispatcher dispatcher);
void dispatch_main(std::function<void()> fn);

}  // namespace shell
