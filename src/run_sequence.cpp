/*
 * Runs the phases in a fixed order over one shared RunState; an exception from one of them skips
 * all the rest, the closing lines included.
 */
#include "run_sequence.h"

#include "opening_questions.h"
#include "survey/outdated_survey.h"
#include "survey/snapshot_stage.h"
#include "upgrade/upgrade_list_selection.h"
#include "upgrade/upgrade_run.h"

namespace tollvane {

void run_sequence(RunState& state, Console& console, ProcessRunner& runner, TextFiles& files) {
  greeting(console);
  // Back to unanswered before the questions; no other field is reset here.
  state.update_choice.reset();
  snapshot_question(state, console);
  mode_question(state, console);
  snapshot_stage(state, console, runner, files);
  outdated_survey(state, console, runner);
  upgrade_list_selection(state, console);
  upgrade_run(state, console, runner);
  closing_lines(console);
}

}  // namespace tollvane
