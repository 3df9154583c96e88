#include "platform/signal_names.h"

#include <signal.h>

#include <string_view>

namespace tollvane {

namespace {

struct Member {
  int number;
  std::string_view name;
};

// Every name of Python's signal module, with this platform's <signal.h> number, where the
// platform has it: the numbers differ (SIGBUS is 7 on Linux, 10 on macOS), and so do the names
// (SIGSTKFLT and SIGPWR on Linux, SIGEMT and SIGINFO on macOS; Windows has C's six and
// SIGBREAK). SIGRTMIN and SIGRTMAX are the C library's, asked at run time, as Python asks them.
int members(Member (&out)[48]) {
  int count = 0;
  const auto add = [&](int number, std::string_view name) { out[count++] = {number, name}; };
#define TOLLVANE_MEMBER(signal) add(signal, #signal)
  // C's own.
  TOLLVANE_MEMBER(SIGINT);
  TOLLVANE_MEMBER(SIGILL);
  TOLLVANE_MEMBER(SIGABRT);
  TOLLVANE_MEMBER(SIGFPE);
  TOLLVANE_MEMBER(SIGSEGV);
  TOLLVANE_MEMBER(SIGTERM);
#ifndef _WIN32
  // Those every POSIX system has.
  TOLLVANE_MEMBER(SIGHUP);
  TOLLVANE_MEMBER(SIGQUIT);
  TOLLVANE_MEMBER(SIGTRAP);
  TOLLVANE_MEMBER(SIGKILL);
  TOLLVANE_MEMBER(SIGBUS);
  TOLLVANE_MEMBER(SIGSYS);
  TOLLVANE_MEMBER(SIGPIPE);
  TOLLVANE_MEMBER(SIGALRM);
  TOLLVANE_MEMBER(SIGUSR1);
  TOLLVANE_MEMBER(SIGUSR2);
  TOLLVANE_MEMBER(SIGCHLD);
  TOLLVANE_MEMBER(SIGURG);
  TOLLVANE_MEMBER(SIGSTOP);
  TOLLVANE_MEMBER(SIGTSTP);
  TOLLVANE_MEMBER(SIGCONT);
  TOLLVANE_MEMBER(SIGTTIN);
  TOLLVANE_MEMBER(SIGTTOU);
  TOLLVANE_MEMBER(SIGVTALRM);
  TOLLVANE_MEMBER(SIGPROF);
  TOLLVANE_MEMBER(SIGXCPU);
  TOLLVANE_MEMBER(SIGXFSZ);
#endif
  // Those some systems have.
#ifdef SIGIOT
  TOLLVANE_MEMBER(SIGIOT);
#endif
#ifdef SIGEMT
  TOLLVANE_MEMBER(SIGEMT);
#endif
#ifdef SIGCLD
  TOLLVANE_MEMBER(SIGCLD);
#endif
#ifdef SIGPWR
  TOLLVANE_MEMBER(SIGPWR);
#endif
#ifdef SIGIO
  TOLLVANE_MEMBER(SIGIO);
#endif
#ifdef SIGWINCH
  TOLLVANE_MEMBER(SIGWINCH);
#endif
#ifdef SIGPOLL
  TOLLVANE_MEMBER(SIGPOLL);
#endif
#ifdef SIGINFO
  TOLLVANE_MEMBER(SIGINFO);
#endif
#ifdef SIGSTKFLT
  TOLLVANE_MEMBER(SIGSTKFLT);
#endif
#ifdef SIGBREAK
  TOLLVANE_MEMBER(SIGBREAK);
#endif
#ifdef SIGRTMIN
  TOLLVANE_MEMBER(SIGRTMIN);
  TOLLVANE_MEMBER(SIGRTMAX);
#endif
#undef TOLLVANE_MEMBER
  return count;
}

}  // namespace

std::string_view signal_name(long long number) {
  Member all[48];
  const int count = members(all);
  // Of two names for one number, Python's enum keeps the one first in the alphabet as the
  // member (SIGABRT, not SIGIOT; SIGCHLD, not SIGCLD; SIGIO, not SIGPOLL).
  std::string_view name;
  for (int at = 0; at < count; ++at) {
    if (all[at].number == number && (name.empty() || all[at].name < name)) name = all[at].name;
  }
  return name;
}

}  // namespace tollvane
