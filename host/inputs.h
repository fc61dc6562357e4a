/* The inputs of a run from a CSV file, and the numbers of the command
   line. */
#ifndef TALUVO_HOST_INPUTS_H
#define TALUVO_HOST_INPUTS_H

#include <string>
#include <vector>

namespace host {

/* A number as strtod reads it, all of the text consumed: blanks around it
   are allowed, anything else (a second number, a stray byte, a NUL) is
   not, nor a value beyond the range of a double. */
bool parse_double(const std::string &text, double *out);

std::vector<std::string> split(const std::string &text, char sep);

/* An inputs file that cannot be used: what is wrong, and where. */
struct InputsError {
  std::string text;
};

/* The rows of `width` input values of the CSV file `file`, one row per
   step. A first line of `width` fields none of which is a number is a
   header. Throws InputsError naming the file, and the line and column of
   a field that is not a number, when the file cannot be read, holds no
   rows, or a line is not `width` numbers separated by commas. */
std::vector<std::vector<double>> read_inputs(const std::string &file, int width);

}  // namespace host

#endif
