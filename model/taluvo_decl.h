/*
 * Declaration machinery of the parameter and block-output records.
 *
 * Every parameter is declared exactly once in taluvo_params.def and every
 * block output exactly once in taluvo_signals.def. The record types, the
 * default parameter record Taluvo_P, the host tables and all counts are
 * expanded from those two lists; nothing about a member is written twice.
 *
 *   TALUVO_PARAM(member, rows, cols, dtid, table, "block path", "BlockParam", defaults...)
 *     member      record member name (e.g. ControlMode_Value)
 *     rows, cols  dimensions as the host table reports them; the storage is
 *                 rows*cols doubles, column-major; 1x1 is a plain real_T
 *     dtid        data-type id of the table row (39 scalar, 33 3x3, ...)
 *     table       1: row of NI_ParamList; 0: parameter of a host I/O block
 *                 (in the record, not tunable through the table)
 *     block path  path under "taluvo/" without that prefix
 *     BlockParam  the block parameter name ("Gain", "Value", ...)
 *     defaults    the default value(s), column-major
 *
 *   TALUVO_SIGNAL(member, ctype, rows, cols, dtid, table, "block path", "signal name")
 *     ctype       real_T, boolean_T, uint8_T or rtB_nullchecker_Taluvo
 *     rows, cols  table dimensions; storage is rows*cols elements of ctype,
 *                 a plain element when 1x1
 *     table       1: row of NI_SigList; 0: hidden input buffer
 *     signal name "" for an unnamed signal
 *
 * Model revision 1.271 differs in a few members; the lists select them with
 * #if TALUVO_REV == 1271.
 */
#ifndef TALUVO_DECL_H
#define TALUVO_DECL_H

#include "rtwtypes.h"

/* The revision built (TALUVO_REV, e.g. 1274) and its version text
   (TALUVO_VERSION, "1.274") come from the build's list of revisions. */
#if !defined(TALUVO_REV) || !defined(TALUVO_VERSION)
#error "TALUVO_REV and TALUVO_VERSION name the model revision built"
#endif

/* Storage of a member with n elements: a plain element for n == 1. */
template <typename T, int N> struct taluvo_storage { typedef T type[N]; };
template <typename T> struct taluvo_storage<T, 1> { typedef T type; };
#define TALUVO_STORAGE(T, rows, cols) taluvo_storage<T, (rows) * (cols)>::type

/* Output record of a null checker (one instance per block). */
struct rtB_nullchecker_Taluvo {
  real_T y;
};

#endif
