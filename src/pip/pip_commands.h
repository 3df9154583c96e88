#pragma once

#include <string>

#include "platform/child_process.h"

namespace tollvane {

inline Args freeze_command() { return {"pip", "freeze"}; }
inline Args outdated_command() { return {"pip", "list", "--outdated"}; }
// pip ranks its environment above its configuration files, so this keeps the listing in the
// columns we read even where pip.conf or PIP_FORMAT asks for another format.
inline EnvironmentOverrides outdated_environment() { return {{"PIP_FORMAT", "columns"}}; }
// The name stays one argument, blanks and all, even when it is empty.
inline Args install_command(const std::string& name) {
  return {"pip", "install", "--upgrade", name};
}

}  // namespace tollvane
