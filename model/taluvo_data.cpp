/* Default parameters and the two live parameter copies. */
#include "taluvo.h"

const Parameters_Taluvo Taluvo_P = {
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) {__VA_ARGS__},
#include "taluvo_params.def"
#undef TALUVO_PARAM
};

Parameters_Taluvo rtParameter[2];
std::atomic<int_T> READSIDE{0};
