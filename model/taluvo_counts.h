/* Counts derived from the record declarations. */
#ifndef TALUVO_COUNTS_H
#define TALUVO_COUNTS_H

#include "taluvo_decl.h"

/* Block outputs (every member of the block-output record). */
constexpr int_T TALUVO_NUM_BLOCK_IO = 0
#define TALUVO_SIGNAL(member, ctype, rows, cols, dtid, table, path, signame) +1
#include "taluvo_signals.def"
#undef TALUVO_SIGNAL
    ;

/* Parameter doubles (every element of the parameter record). */
constexpr int_T TALUVO_NUM_BLOCK_PRMS = 0
#define TALUVO_PARAM(member, rows, cols, dtid, table, path, pname, ...) +(rows) * (cols)
#include "taluvo_params.def"
#undef TALUVO_PARAM
    ;

/* Blocks of the model (a property of the diagram, not of the records). */
#if TALUVO_REV == 1271
constexpr int_T TALUVO_NUM_BLOCKS = 750;
#else
constexpr int_T TALUVO_NUM_BLOCKS = 751;
#endif

#endif
