#include "signals.h"

#include <signal.h>

namespace host {

namespace {

struct StopSignal {
  int number;
  const char *name;
};
const StopSignal kStopSignals[] = {{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

/* Written only by the handler; the run reads it between steps and in its
   waits. */
volatile sig_atomic_t first_stop = 0;

void on_stop_signal(int sig) {
  if (first_stop == 0) {
    first_stop = sig;
    return;
  }
  /* Asked twice: the signal's own action, as soon as the handler returns
     (the signal stays blocked until then). */
  struct sigaction own = {};
  own.sa_handler = SIG_DFL;
  sigemptyset(&own.sa_mask);
  sigaction(sig, &own, nullptr);
  raise(sig);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = 0; /* no SA_RESTART: a waiting call returns with EINTR */
  sigemptyset(&sa.sa_mask);
  for (const StopSignal &s : kStopSignals) sigaddset(&sa.sa_mask, s.number);
  for (const StopSignal &s : kStopSignals) {
    struct sigaction old = {};
    if (sigaction(s.number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s.number, &sa, nullptr);
  }
  /* A stop signal that arrives must be seen, even if the program was
     started with it blocked. */
  sigprocmask(SIG_UNBLOCK, &sa.sa_mask, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int stop_signal() { return first_stop; }

const char *signal_name(int sig) {
  for (const StopSignal &s : kStopSignals) {
    if (s.number == sig) return s.name;
  }
  return "a signal";
}

}  // namespace host
