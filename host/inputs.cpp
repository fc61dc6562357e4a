/*
 * Turns the text of a CSV file into rows of doubles, and parses single numbers for other callers.
 * read_inputs loads the whole file into memory, cuts it into lines, and passes each line through
 * split and each field through parse_double. A line must have the right number of fields before
 * its contents are looked at. The first problem found ends the reading with an InputsError, so a
 * caller gets either complete rows or none.
 */
#include "inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

/* The file's bytes; false with errno when it cannot be read. */
bool read_file(const std::string &file, std::string *bytes) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A signal that interrupts the read does not fail it; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, and the caller builds its message from it.
      const int e = errno;
      (void)close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, (size_t)n);
  }
  (void)close(fd);
  return true;
}

/* A field as the message shows it: in quotes, a byte that cannot be
   printed as \xHH. */
std::string shown(const std::string &field) {
  std::string text = "\"";
  // Unsigned, so that bytes from 0x80 up compare as large values and print as two hex digits.
  for (unsigned char c : field) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += (char)c;
    } else if (c >= 0x20 && c < 0x7f) {
      text += (char)c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text + "\"";
}

/* A separator other than the comma that splits the line into its fields:
   the semicolon of some spreadsheets, the tab of tab-separated files. */
const char *other_separator(const std::string &line, int width) {
  static const struct {
    char sep;
    const char *name;
  } kOthers[] = {{';', "semicolons"}, {'\t', "tabs"}};
  for (const auto &o : kOthers) {
    const size_t n = split(line, o.sep).size();
    // Either the separator gives exactly the wanted count, or it splits a line that has no comma.
    // With width 2, "1,5;2,5" makes three fields by comma but two by semicolon, so semicolons are
    // named.
    if ((int)n == width || (n > 1 && line.find(',') == std::string::npos)) return o.name;
  }
  return nullptr;
}

}  // namespace

bool parse_double(const std::string &text, double *out) {
  const char *s = text.c_str();
  const char *end_of_text = s + text.size();
  while (blank(*s)) s++;
  if (s == end_of_text) return false;
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (end == s) return false;
  while (end < end_of_text && (blank(*end) || *end == '\r')) end++;
  // strtod stops at a NUL inside the text, so comparing with the real end refuses what follows it.
  if (end != end_of_text) return false;
  // ERANGE alone is not enough to refuse: 1e999 overflows to infinity and fails, while a tiny
  // value that underflows is kept. A written "inf" sets no ERANGE and passes.
  if (errno == ERANGE && std::isinf(v)) return false;
  *out = v;
  return true;
}

// Gives one part more than there are separators: "1,,2" yields "1", "" and "2", and an empty text
// yields one empty part.
std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

std::vector<std::vector<double>> read_inputs(const std::string &file, int width) {
  const std::string where = "\"" + file + "\"";
  std::string bytes;
  if (!read_file(file, &bytes)) {
    throw InputsError{"cannot read " + where + ": " + std::strerror(errno)};
  }
  std::vector<std::vector<double>> rows;
  bool first = true; /* the first line that is not blank */
  long number = 0;
  for (size_t start = 0; start < bytes.size();) {
    size_t eol = bytes.find('\n', start);
    if (eol == std::string::npos) eol = bytes.size();
    std::string line = bytes.substr(start, eol - start);
    start = eol + 1;
    // Blank lines count too, so the number in a message matches the line in the file.
    number++;
    // Must come before the blank test, which would take a lone carriage return for content.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string at = where + " line " + std::to_string(number);

    const std::vector<std::string> fields = split(line, ',');
    if ((int)fields.size() != width) {
      if (const char *other = other_separator(line, width)) {
        throw InputsError{at + ": the fields are separated by " + other +
                          "; the inputs take commas"};
      }
      throw InputsError{at + ": expected " + std::to_string(width) +
                        " numbers separated by commas, found " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields")};
    }
    std::vector<double> row(fields.size());
    int numbers = 0;
    int bad = -1; /* the first field that is not a number */
    for (size_t i = 0; i < fields.size(); i++) {
      if (parse_double(fields[i], &row[i])) {
        numbers++;
      } else if (bad < 0) {
        bad = (int)i;
      }
    }
    // One numeric field is enough to make the first line data, so its other fields are then
    // reported as errors.
    const bool header = first && numbers == 0;
    first = false;
    if (header) continue;
    if (bad >= 0) {
      const std::string &f = fields[(size_t)bad];
      const std::string column = at + ", column " + std::to_string(bad + 1) + ": ";
      throw InputsError{column + (f.find_first_not_of(" \t") == std::string::npos
                                      ? "an empty field, not a number"
                                      : shown(f) + " is not a number")};
    }
    rows.push_back(row);
  }
  if (rows.empty()) throw InputsError{where + " holds no rows"};
  return rows;
}

}  // namespace host
