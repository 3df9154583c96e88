#pragma once

#include <string>

#include "platform/child_process.h"

namespace tollvane {

inline Args freeze_command() { return {"pip", "freeze"}; }
inline Args outdated_command() { return {"pip", "list", "--outdated"}; }

// Python writes a pipe in the locale's encoding (the ANSI code page on Windows), so a path such
// as C:\Users\José in an editable install would reach us in Latin-1 or cp1252. The listings are
// read as UTF-8; the install run is left as the user has it.
inline EnvironmentOverrides freeze_environment() { return {{"PYTHONIOENCODING", "utf-8"}}; }

// pip ranks its environment above its configuration files, so these keep the listing in the
// four columns we read whatever pip.conf says: quiet would silence the table, verbose adds two
// columns, and an outdated editable install one. "0" is a count of zero for quiet and verbose
// and "no" for --include-editable; PIP_EXCLUDE_EDITABLE=1 would not do, since pip stores a
// store_false option's variable as it is. A pip that lacks an option ignores its variable.
inline EnvironmentOverrides outdated_environment() {
  return {{"PYTHONIOENCODING", "utf-8"},
          {"PIP_FORMAT", "columns"},
          {"PIP_QUIET", "0"},
          {"PIP_VERBOSE", "0"},
          {"PIP_INCLUDE_EDITABLE", "0"}};
}

// The name stays one argument, blanks and all, even when it is empty.
inline Args install_command(const std::string& name) {
  return {"pip", "install", "--upgrade", name};
}

}  // namespace tollvane
