/* Stand-in for the scalar functions of the MATLAB mathematics library. */
#ifndef TALUVO_SFUN_MU_MATH_H
#define TALUVO_SFUN_MU_MATH_H

double muDoubleScalarPower(double x, double y);
double muDoubleScalarSqrt(double x);

#endif
