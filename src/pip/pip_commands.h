#pragma once

#include <string>

#include "platform/child_process.h"

namespace tollvane {

inline Args freeze_command() { return {"pip", "freeze"}; }
inline Args outdated_command() { return {"pip", "list", "--outdated"}; }
// The name stays one argument, blanks and all, even when it is empty.
inline Args install_command(const std::string& name) {
  return {"pip", "install", "--upgrade", name};
}

}  // namespace tollvane
