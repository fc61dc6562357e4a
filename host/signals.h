/* The signals that end a run of taluvo-host between two steps. */
#ifndef TALUVO_HOST_SIGNALS_H
#define TALUVO_HOST_SIGNALS_H

namespace host {

/* From here on SIGHUP, SIGINT and SIGTERM ask the run to stop: the step in
   progress completes, the model is finalised and the program exits with
   128 + the signal's number. The first one also ends a call that is
   waiting (opening a FIFO, writing to a pipe that nobody reads); a second
   one ends the program at once, by that signal's own action. A signal the
   program was started with ignored (a background job of a script, nohup)
   stays ignored. SIGPIPE and SIGXFSZ are ignored: a closed pipe and the
   file-size limit are failed writes, reported as a full disk is. */
void catch_stop_signals();

/* The first stop signal that arrived; 0 when none did. */
int stop_signal();

/* "SIGINT" and so on. */
const char *signal_name(int sig);

}  // namespace host

#endif
