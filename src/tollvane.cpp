#include <exception>
#include <new>

#include "platform/child_process.h"
#include "platform/interrupt.h"
#include "platform/standard_streams.h"
#include "platform/system_console.h"
#include "platform/text_file.h"
#include "run_end.h"
#include "run_sequence.h"
#include "run_state.h"

// Command-line arguments are accepted and ignored: the whole run is a dialogue.
int main() {
  tollvane::SystemConsole console;
  tollvane::SystemProcessRunner runner(tollvane::ProgramOrigin::active_environment);
  tollvane::SystemTextFiles files;
  try {
    tollvane::install_interrupt_handling();
    tollvane::RunState state;
    tollvane::run_sequence(state, console, runner, files);
  } catch (const tollvane::Quit&) {
    // Output is unbuffered: everything said is out already.
  } catch (const std::bad_alloc&) {
    tollvane::report_failure("out of memory");
    return 1;
  } catch (const std::exception& failure) {
    tollvane::report_failure(failure.what());
    return 1;
  } catch (...) {
    tollvane::report_failure("unknown failure");
    return 1;
  }
  return 0;
}
