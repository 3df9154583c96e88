#pragma once

// The rules of the POSIX snapshot's write that tests call directly (POSIX builds only).

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace tollvane {

// Whether `file`, found in `directory`, was planted there by another user: a regular file or a
// FIFO in a sticky, world-writable directory that belongs neither to `user` nor to the
// directory's owner. Linux's kernel refuses to open such a file with O_CREAT
// (protected_regular, protected_fifos); where no such protection exists, the write refuses it
// after the open, with the same error, EACCES.
bool planted_by_another_user(const struct stat& directory, const struct stat& file, uid_t user);

// planted_by_another_user for the file at `path`, its directory looked up, for us.
bool planted_in_shared_directory(const std::string& path, const struct stat& file);

}  // namespace tollvane
