/*
 * Passes power and square root straight to std::pow and std::sqrt.
 */
#include "mu_math.h"

#include <cmath>

double muDoubleScalarPower(double x, double y) { return std::pow(x, y); }
double muDoubleScalarSqrt(double x) { return std::sqrt(x); }
