#include "platform/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif
#ifdef __APPLE__
#include <sys/acl.h>
#include <sys/random.h>  // getentropy
#endif

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "platform/os_posix.h"
#include "platform/text_file_posix.h"

namespace tollvane {

namespace {

// How long a write that a lease holds up waits before its open is tried again.
constexpr int kLeaseRetryMilliseconds = 10;

[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw FileWriteError("cannot write " + path + ": " + what);
}

[[noreturn]] void fail(const std::string& path, int error) { fail(path, errno_text(error)); }

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes `text` whole to `fd`. A FIFO or device opened without blocking is waited for while it
// is full, and an interrupt ends that wait. Returns 0 or the errno of the write that failed.
int write_whole(int fd, std::string_view text) {
  for (;;) {
    const int error = write_out(fd, text);
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) return error;
    throw_if_interrupted();
    if (error != EINTR && wait_ready(fd, POLLOUT) < 0) return errno;
  }
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  // A second interrupt ends the run without unwinding, so it is told of the file too.
  explicit TemporaryFile(std::string name) : name_(std::move(name)) {
    note_temporary_file(name_.c_str());
  }
  ~TemporaryFile() {
    note_temporary_file(nullptr);
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void keep() {
    note_temporary_file(nullptr);
    name_.clear();
  }

 private:
  std::string name_;
};

#ifdef __APPLE__
// macOS's calls take a position (in a resource fork) and options too.
ssize_t list_attributes(int fd, char* names, std::size_t size) {
  return ::flistxattr(fd, names, size, 0);
}
ssize_t get_attribute(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
int set_attribute(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}

// macOS keeps ACLs and file flags apart from the extended attributes: a file with either is
// written in place, where it keeps them. One we cannot tell of counts as having them.
bool has_acl_or_flags(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_flags != 0) return true;
  acl_t acl = ::acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
  if (acl == nullptr) return errno != ENOENT;
  ::acl_free(acl);
  return true;
}
#elif defined(__linux__)
ssize_t list_attributes(int fd, char* names, std::size_t size) {
  return ::flistxattr(fd, names, size);
}
ssize_t get_attribute(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int set_attribute(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}
#endif

#if defined(__linux__) || defined(__APPLE__)
// The NUL-separated names of the extended attributes of `fd`, or nothing when it cannot tell.
std::optional<std::string> attribute_names(int fd) {
  for (;;) {
    const ssize_t size = list_attributes(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::string>("") : std::nullopt;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = list_attributes(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
  }
}

std::optional<std::string> attribute_value(int fd, const char* name) {
  for (;;) {
    const ssize_t size = get_attribute(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = get_attribute(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

// Calls `each` with every name in a list from attribute_names; false as soon as it does.
template <typename Each>
bool all_names(const std::string& names, Each each) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end - at);
    if (!each(name)) return false;
    at = end == std::string::npos ? names.size() : end + 1;
  }
  return true;
}

// Gives the new file `made` the extended attributes of `old` (user attributes, ACLs, security
// labels), and tells whether it now carries exactly those, each read back. The system decides
// what we may set: what it refuses, or what the new file gained on its own (an inherited default
// ACL), means the rename would change the file.
bool carries_attributes(int old, int made) {
#ifdef __APPLE__
  if (has_acl_or_flags(old)) return false;
#endif
  const std::optional<std::string> names = attribute_names(old);
  if (!names) return false;
  const bool copied = all_names(*names, [&](const std::string& name) {
    const std::optional<std::string> value = attribute_value(old, name.c_str());
    if (!value) return false;
    if (attribute_value(made, name.c_str()) == value) return true;  // a label it got anyway
    if (set_attribute(made, name.c_str(), value->data(), value->size()) != 0) return false;
    return attribute_value(made, name.c_str()) == value;
  });
  if (!copied) return false;
  const std::optional<std::string> made_names = attribute_names(made);
  return made_names && all_names(*made_names, [&](const std::string& name) {
           return attribute_value(old, name.c_str()).has_value();
         });
}

#else
// No extended attributes are read here on other systems.
bool carries_attributes(int, int) { return true; }
#endif

#ifdef __linux__
// The attributes that chattr sets. The other inode flags (extents, inline data, encryption) say
// how the file system keeps the file, and it gives a new file what it sees fit.
constexpr unsigned kAttributeFlags = FS_FL_USER_MODIFIABLE | FS_JOURNAL_DATA_FL | FS_NOCOW_FL |
                                     FS_NOCOMP_FL | FS_DAX_FL | FS_PROJINHERIT_FL;

// Reads the inode flags of `fd`; false, with errno set, when it cannot.
bool read_inode_flags(int fd, unsigned& flags) {
  int read = 0;  // the kernel reads and writes an int, whatever the ioctl's number says
  if (::ioctl(fd, FS_IOC_GETFLAGS, &read) != 0) return false;
  flags = static_cast<unsigned>(read);
  return true;
}

// Whether the errno of read_inode_flags says that the file system keeps no inode flags.
bool keeps_no_flags(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL ||
         error == ENOSYS;
}

// Gives the new file `made` the attributes of `old` (chattr's d, A, S, s, u and the like), and
// tells whether it now carries exactly those, read back: one that we may not set (j needs a
// privilege) or that the new file took from its directory means the rename would change the file.
bool carries_inode_flags(int old, int made) {
  unsigned wanted = 0;
  unsigned got = 0;
  if (!read_inode_flags(old, wanted)) return keeps_no_flags(errno);
  if (!read_inode_flags(made, got)) return false;
  if ((got & kAttributeFlags) == (wanted & kAttributeFlags)) return true;
  int flags = static_cast<int>((got & ~kAttributeFlags) | (wanted & kAttributeFlags));
  if (::ioctl(made, FS_IOC_SETFLAGS, &flags) != 0 || !read_inode_flags(made, got)) return false;
  return (got & kAttributeFlags) == (wanted & kAttributeFlags);
}

// Whether a file in the directory open as `dir` can be renamed over another or removed: in an
// append-only or immutable one it cannot, so a temporary file made there would stay for good.
// Where the flags cannot be read, the rename finds it out.
bool names_can_change(int dir) {
  unsigned flags = 0;
  return !read_inode_flags(dir, flags) || (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}
#elif defined(__APPLE__)
// macOS's file flags are no inode flags to copy: carries_attributes keeps a file with any of them
// from being replaced.
bool carries_inode_flags(int, int) { return true; }

// An append-only or immutable directory, by chflags (uappnd, uchg and their system forms).
bool names_can_change(int dir) {
  struct stat info {};
  return ::fstat(dir, &info) != 0 ||
         (info.st_flags & (UF_APPEND | SF_APPEND | UF_IMMUTABLE | SF_IMMUTABLE)) == 0;
}
#else
// No inode flags are read here on other systems.
bool carries_inode_flags(int, int) { return true; }
bool names_can_change(int) { return true; }
#endif

// The new file takes over the old one's owner, group, mode, extended attributes and inode flags,
// or the rename would change them. fstat has the last word: a group we are not in or a set-id
// bit can be refused quietly.
bool takes_over(int fd, int old_fd, const struct stat& old) {
  const mode_t mode = old.st_mode & 07777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, mode) != 0) return false;
  if (!carries_attributes(old_fd, fd) || !carries_inode_flags(old_fd, fd)) return false;
  struct stat made {};
  return ::fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & 07777) == mode;
}

// macOS's fsync leaves the data in the drive's cache; F_FULLFSYNC does not, where the file
// system has it.
int flush_to_disk(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

// Appends `count` letters to `name`, from the system's random source or, where it fails, from
// the clock: the exclusive creation is what keeps us safe, the name only keeps others guessing.
void append_random_letters(std::string& name, std::size_t count) {
  unsigned char bytes[16] = {};
  if (count > sizeof bytes) count = sizeof bytes;
  if (::getentropy(bytes, count) != 0) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                        static_cast<std::uint64_t>(::getpid());
    for (std::size_t at = 0; at < count; ++at) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      bytes[at] = static_cast<unsigned char>(mix >> 56);
    }
  }
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t at = 0; at < count; ++at) name += letters[bytes[at] % (sizeof letters - 1)];
}

// Makes a file of our own beside `path`, under a name nobody can guess and exclusively, so that
// no file put there by someone else is ever opened in its stead. `mode` reaches the kernel as a
// plain write's does, so the umask or the directory's default ACL take their share. Sets `name`;
// -1 with errno when it cannot.
int create_beside(const std::string& path, mode_t mode, std::string& name) {
  for (int tries = 0; tries < 100; ++tries) {
    name = directory_of(path) + "/." + base_name(path) + ".tollvane-";
    append_random_letters(name, 12);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    const int moved = off_standard_streams(fd);
    if (moved < 0) {
      const int error = errno;
      ::unlink(name.c_str());
      errno = error;
    }
    return moved;
  }
  return -1;  // errno is EEXIST
}

// The old file, when there is one: its open descriptor and what fstat said of it.
struct OldFile {
  int fd;
  const struct stat& info;
};

// Writes `text` to a temporary file beside `path` and renames it over `path`, so a failure
// leaves the old file whole. Returns false, having changed nothing, when the rename would not be
// the same as writing the file: the new file could not take over the old one's owner, group,
// mode, attributes or flags, we may not create a file beside it, the directory lets no name in it
// be renamed over or removed (append-only), or the name cannot be renamed over (a mount point: a
// file bind-mounted there). Without an old file, false means that it is to be created as a plain
// write creates it.
bool replace_by_rename(const std::string& path, std::string_view text,
                       const std::optional<OldFile>& old) {
  const uid_t user = ::geteuid();
  if (old && user != 0 && user != old->info.st_uid) return false;
  // Also there to make the rename durable. Where it cannot be opened, the rename finds out what
  // the directory allows.
  const UniqueFd dir(
      off_standard_streams(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (dir && !names_can_change(dir.get())) return false;
  // A new file is made as a plain write makes it; one that stands in for an old file is closed to
  // others until it has that file's owner and mode.
  std::string name;
  UniqueFd file(create_beside(path, old ? 0600 : 0666, name));
  if (!file) {
    const int error = errno;
    if (old && (error == EACCES || error == EPERM)) return false;
    fail(path, error);
  }
  TemporaryFile temp(name);
  if (old && !takes_over(file.get(), old->fd, old->info)) return false;
  if (const int error = write_whole(file.get(), text)) fail(path, error);
  if (flush_to_disk(file.get()) != 0) fail(path, errno);
  if (::close(file.release()) != 0) fail(path, errno);
  if (::rename(temp.name().c_str(), path.c_str()) != 0) {
    const int error = errno;
    // EPERM: a directory that its flags did not show to be append-only; the temporary file goes
    // where the directory lets it.
    if (error == EPERM || (old && (error == EBUSY || error == EXDEV))) return false;
    fail(path, error);
  }
  temp.keep();
  // The file is in place either way.
  if (dir) flush_to_disk(dir.get());
  return true;
}

// What a file-size limit would refuse is refused before anything is written.
bool over_size_limit(std::size_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         size > limit.rlim_cur;
}

// Reserves room for `size` bytes from the start of `fd`, keeping its length; 0 or the errno of a
// refusal. A file system that cannot reserve tells nothing about the room, so that is no
// refusal: the write itself will tell.
int reserve(int fd, std::size_t size) {
  if (size == 0) return 0;
  int error = 0;
#ifdef __linux__
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    error = errno;
    if (error != EINTR) break;
    error = 0;
  }
#elif defined(__APPLE__)
  // F_PREALLOCATE counts from the room the file has already.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<off_t>(size) > info.st_size) {
    fstore_t store{};
    store.fst_flags = F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_length = static_cast<off_t>(size) - info.st_size;
    if (::fcntl(fd, F_PREALLOCATE, &store) != 0) error = errno;
  }
#else
  error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
#endif
  return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO ? error : 0;
}

// The old content stays until the new has room: room first, then the new content from the
// start, and only then the file cut to its new length.
void write_in_place(const std::string& path, int fd, const struct stat& info,
                    std::string_view text) {
  const bool regular = S_ISREG(info.st_mode);
  if (regular) {
    if (over_size_limit(text.size())) fail(path, EFBIG);
    if (const int error = reserve(fd, text.size())) fail(path, error);
  }
  if (const int error = write_whole(fd, text)) fail(path, error);
  if (!regular) return;
  // Only what is left of a longer old content is cut: vfat through FUSE refuses a cut to the
  // length the file already has. The reservation kept the size, so the old one still holds.
  const auto size = static_cast<off_t>(text.size());
  // A cut held up by a lease is interrupted by a signal: one of ours ends the run, any other is
  // no reason to leave the old tail behind the new content.
  while (info.st_size > size && ::ftruncate(fd, size) != 0) {
    if (errno != EINTR) fail(path, errno);
    throw_if_interrupted();
  }
  if (flush_to_disk(fd) != 0) fail(path, errno);
}

#ifdef __APPLE__
// Where a symbolic link leads, or the link itself when that cannot be told.
std::string resolved(const std::string& path) {
  char* target = ::realpath(path.c_str(), nullptr);
  if (target == nullptr) return path;
  std::string out(target);
  ::free(target);
  return out;
}
#endif

// Opens the file that is there as a plain write opens it, with O_CREAT but without cutting it:
// only then does the kernel apply its protection of files in shared directories (a file or FIFO
// that another user planted in a sticky directory), as it does for the shell's `>`. Should the
// name go between the look and this open, the open makes it as the write would. Without blocking,
// so that a FIFO nobody reads fails instead of hanging. A lease on a file (a file-sync tool's,
// Samba's, an NFS server's) then refuses the open until its holder lets go or the kernel's
// lease-break-time ends it, where a plain write waits: the same open by the name is tried again
// until then, so whatever the name comes to hold is looked at anew.
UniqueFd open_as_a_write(const std::string& path, bool link) {
  const int flags =
      O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW);
  for (;;) {
    UniqueFd existing(off_standard_streams(::open(path.c_str(), flags, 0666)));
    if (existing) return existing;
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN) {
      throw_if_interrupted();
      if (wait_a_while(kLeaseRetryMilliseconds) != 0) fail(path, errno);
      throw_if_interrupted();
      continue;
    }
    struct stat info {};
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
      fail(path, "it is a FIFO that no process is reading");
    }
    fail(path, error);
  }
}

}  // namespace

bool planted_by_another_user(const struct stat& directory, const struct stat& file, uid_t user) {
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return shared && (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) && file.st_uid != user &&
         file.st_uid != directory.st_uid;
}

bool planted_in_shared_directory(const std::string& path, const struct stat& file) {
  struct stat directory {};
  return ::stat(directory_of(path).c_str(), &directory) == 0 &&
         planted_by_another_user(directory, file, ::geteuid());
}

// "\n" is the line end on POSIX: the text goes out as it is.
void replace_text_file(const std::string& path, std::string_view text) {
  struct stat named {};
  const bool there = ::lstat(path.c_str(), &named) == 0;
  if (!there && errno != ENOENT) fail(path, errno);
  if (!there && replace_by_rename(path, text, std::nullopt)) return;
  // A symbolic link is never followed by us: opened by its own name, the kernel follows it and
  // applies its protections, and what it leads to, which must be there, is written in place.
  // Anything else is opened without following, so a link put there meanwhile is refused, not
  // followed unseen.
  const bool link = there && S_ISLNK(named.st_mode);
  if (link && ::stat(path.c_str(), &named) != 0) fail(path, errno);
  UniqueFd existing = open_as_a_write(path, link);
  struct stat info {};
  if (::fstat(existing.get(), &info) != 0) fail(path, errno);
#ifdef __APPLE__
  // Linux's kernel refuses this open itself (protected_regular, protected_fifos); macOS has no
  // such protection.
  if (planted_in_shared_directory(link ? resolved(path) : path, info)) fail(path, EACCES);
#endif
  // Only a plain file with no other names can be swapped for a new one without anyone noticing;
  // a device, a FIFO or a file with other links is written where it is.
  if (there && !link && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      replace_by_rename(path, text, OldFile{existing.get(), info})) {
    return;
  }
  write_in_place(path, existing.get(), info, text);
  if (::close(existing.release()) != 0) fail(path, errno);
}

}  // namespace tollvane
