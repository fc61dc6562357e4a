/* Default parameters and the two live parameter copies. */
#include "taluvo.h"

/* One initialiser form for every member, {values}: for a scalar member it
   is a braced scalar, which clang would warn about. */
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wbraced-scalar-init"
#endif

const Parameters_Taluvo Taluvo_P = {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) {__VA_ARGS__},
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

Parameters_Taluvo rtParameter[2];
std::atomic<int_T> READSIDE{0};
