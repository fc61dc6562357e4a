/* Where taluvo-host writes: checked output streams, its messages, what the
   model library prints during a call, and the progress line of a long run
   on a terminal. */
#ifndef TALUVO_HOST_OUTPUT_H
#define TALUVO_HOST_OUTPUT_H

#include <cstddef>
#include <functional>
#include <string>

namespace host {

/* One output of the program (the probe file, standard output, standard
   error). Every write is checked: the first failure is kept with the
   system's reason, and nothing more is written after it. Text is held in
   a buffer of the file's block size and written out when the buffer is
   full, at the end of each line on a terminal, and at flush(). A write
   that has to wait (a pipe that nobody reads) gives up once a stop signal
   has arrived, with EINTR as its reason. */
class Sink {
 public:
  Sink(int fd, std::string name);
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;
  ~Sink();

  void add(const std::string &text);
  void addf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  /* Writes out what is held; false once any write failed. */
  bool flush();
  /* Flushes and closes the file; a failed close is a failed write. */
  bool close();

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  /* "cannot write NAME: the system's reason" */
  std::string failure() const;
  const std::string &name() const { return name_; }

 private:
  bool write_out(const char *data, size_t size);

  int fd_;
  std::string name_;
  std::string held_;
  size_t capacity_ = 4096;
  bool waits_ = false; /* not a regular file: a write may wait for a reader */
  bool terminal_ = false;
  int error_ = 0;
};

/* One message on standard error: "taluvo-host: " and the text. Its own
   failure goes unreported: standard error is where failures are told. */
void say(const std::string &text);

/* Runs `call` and catches into `text` what it writes to the file
   descriptor `fd` (standard output or standard error, through the C
   library's stream or directly). False when no memory file could be made
   to catch it: the text then went where it would have gone. */
bool caught_output(int fd, const std::function<void()> &call, std::string *text);

/* The progress of a run on one line of standard error while that is a
   terminal: shown once the run has lasted a second, redrawn a few times
   a second, cleared at the end. Nothing at all when standard error is not
   a terminal, and a terminal that does not take the line at once (output
   suspended) only misses a redraw. */
class Progress {
 public:
  Progress(long total, bool realtime);
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  ~Progress() { clear(); }

  /* After `done` steps, at model time `model_time` (s), with `overruns`
     steps that ended after their period (real-time runs). */
  void update(long done, double model_time, long overruns);
  void clear();

 private:
  void draw(const std::string &text);

  long total_;
  bool realtime_;
  bool on_;
  double start_;
  double next_ = 0.0;
  size_t shown_ = 0; /* characters of the line on the terminal */
};

/* Seconds on the monotonic clock. */
double now_seconds();

}  // namespace host

#endif
