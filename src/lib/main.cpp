// pellmoran-aws: takes no command-line arguments.
#include "lib/run_app.hpp"

int main() {
  app::run_app();
  return 0;
}
