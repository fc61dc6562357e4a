#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "signals.h"

namespace host {

Sink::Sink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  struct stat st;
  if (fstat(fd, &st) == 0) {
    waits_ = !S_ISREG(st.st_mode);
    if (!waits_ && st.st_blksize > 0) capacity_ = (size_t)st.st_blksize;
  }
  terminal_ = isatty(fd) == 1;
}

Sink::~Sink() {
  if (fd_ > 2) (void)::close(fd_);
}

void Sink::add(const std::string &text) {
  if (failed()) return;
  held_ += text;
  if (held_.size() >= capacity_ || (terminal_ && !text.empty() && text.back() == '\n')) flush();
}

void Sink::addf(const char *format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  if ((size_t)n < sizeof buf) {
    add(std::string(buf, (size_t)n));
    return;
  }
  std::string text((size_t)n + 1, '\0');
  va_start(args, format);
  std::vsnprintf(&text[0], text.size(), format, args);
  va_end(args);
  text.pop_back();
  add(text);
}

bool Sink::write_out(const char *data, size_t size) {
  /* What the library printed through the C library's stream comes first. */
  if (fd_ == STDOUT_FILENO && std::fflush(stdout) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  while (size > 0) {
    if (waits_) {
      pollfd p{fd_, POLLOUT, 0};
      const int ready = poll(&p, 1, stop_signal() != 0 ? 0 : 250);
      if (ready < 0 && errno != EINTR) {
        error_ = errno;
        return false;
      }
      if (ready <= 0) {
        if (stop_signal() == 0) continue;
        error_ = EINTR; /* the run is stopping; nobody takes the output */
        return false;
      }
    }
    /* A pipe that has room takes PIPE_BUF bytes without waiting. */
    const size_t chunk = waits_ ? std::min(size, (size_t)PIPE_BUF) : size;
    const ssize_t n = ::write(fd_, data, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      error_ = EIO;
      return false;
    }
    data += n;
    size -= (size_t)n;
  }
  return true;
}

bool Sink::flush() {
  if (!failed() && !held_.empty()) write_out(held_.data(), held_.size());
  held_.clear();
  if (!failed() && fd_ == STDOUT_FILENO && std::fflush(stdout) != 0) error_ = errno;
  return !failed();
}

bool Sink::close() {
  flush();
  if (fd_ > 2) {
    if (::close(fd_) != 0 && !failed()) error_ = errno;
    fd_ = -1;
  }
  return !failed();
}

std::string Sink::failure() const { return "cannot write " + name_ + ": " + std::strerror(error_); }

void say(const std::string &text) {
  Sink err(STDERR_FILENO, "standard error");
  err.add("taluvo-host: " + text + "\n");
  err.flush();
}

bool caught_output(int fd, const std::function<void()> &call, std::string *text) {
  text->clear();
  FILE *stream = fd == STDOUT_FILENO ? stdout : stderr;
  std::fflush(stream);
  const int mem = memfd_create("taluvo-host-output", MFD_CLOEXEC);
  const int saved = mem >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  if (mem < 0 || saved < 0 || dup2(mem, fd) < 0) {
    if (saved >= 0) (void)::close(saved);
    if (mem >= 0) (void)::close(mem);
    call();
    return false;
  }
  call();
  std::fflush(stream);
  (void)dup2(saved, fd);
  (void)::close(saved);
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(mem, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buf, (size_t)n);
    at += n;
  }
  (void)::close(mem);
  return true;
}

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

Progress::Progress(long total, bool realtime)
    : total_(total), realtime_(realtime), on_(isatty(STDERR_FILENO) == 1), start_(now_seconds()) {
  next_ = start_ + 1.0; /* a short run shows nothing */
}

void Progress::update(long done, double model_time, long overruns) {
  if (!on_) return;
  const double now = now_seconds();
  if (now < next_) return;
  next_ = now + 0.25;
  char text[160];
  int n = std::snprintf(text, sizeof text, "taluvo-host: step %ld of %ld, model time %.1f s", done,
                        total_, model_time);
  if (realtime_ && n > 0 && (size_t)n < sizeof text) {
    std::snprintf(text + n, sizeof text - (size_t)n, ", %ld overrun%s", overruns,
                  overruns == 1 ? "" : "s");
  }
  draw(text);
}

void Progress::clear() {
  if (shown_ == 0) return;
  draw("");
  if (shown_ == 0) (void)::write(STDERR_FILENO, "\r", 1);
}

/* The line drawn over the one shown, blanks over what is left of that;
   skipped when the terminal does not take it at once. */
void Progress::draw(const std::string &text) {
  std::string line = "\r" + text;
  if (text.size() < shown_) line.append(shown_ - text.size(), ' ');
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  if (::write(STDERR_FILENO, line.data(), line.size()) == (ssize_t)line.size()) {
    shown_ = text.size();
  }
}

}  // namespace host
