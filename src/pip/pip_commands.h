#pragma once

#include <string>

#include "platform/child_process.h"

namespace tollvane {

inline Args freeze_command() { return {"pip", "freeze"}; }
inline Args outdated_command() { return {"pip", "list", "--outdated"}; }

// Python writes a pipe in the locale's encoding (the ANSI code page on Windows), so a path such
// as C:\Users\José in an editable install would reach us in Latin-1 or cp1252. The listings are
// read as UTF-8; the install run is left as the user has it. A listing run's output is captured,
// so a question pip asks there (a login for an index) would wait unseen: it must fail instead.
inline EnvironmentOverrides listing_environment() {
  return {{"PYTHONIOENCODING", "utf-8"}, {"PIP_NO_INPUT", "1"}};
}

// pip ranks its environment above its configuration files. Verbose pip 18 and 19 write their
// temporary directories to standard output during a freeze, into the entries we read. "0" is a
// count of zero for quiet and verbose.
inline EnvironmentOverrides freeze_environment() {
  EnvironmentOverrides overrides = listing_environment();
  overrides.insert(overrides.end(), {{"PIP_QUIET", "0"}, {"PIP_VERBOSE", "0"}});
  return overrides;
}

// These keep the outdated listing in the four columns we read whatever pip.conf says: quiet
// would silence the table, verbose adds two columns, and an outdated editable install one. "0" is
// "no" for --include-editable; PIP_EXCLUDE_EDITABLE=1 would not do, since pip stores a
// store_false option's variable as it is. A pip that lacks an option ignores its variable.
inline EnvironmentOverrides outdated_environment() {
  EnvironmentOverrides overrides = freeze_environment();
  overrides.insert(overrides.end(), {{"PIP_FORMAT", "columns"}, {"PIP_INCLUDE_EDITABLE", "0"}});
  return overrides;
}

// The name stays one argument, blanks and all, even when it is empty.
inline Args install_command(const std::string& name) {
  return {"pip", "install", "--upgrade", name};
}

}  // namespace tollvane
