/* In-process stand-in for the MEX plug-in interface and its arrays: real
   double, char, cell, struct, uint8 and uint32 arrays, errors, file lock,
   persistent arrays and calls into the environment. The host side
   (namespace mxhost) plays MATLAB for the tests: it runs one MEX call,
   collects the temporaries of that call, and holds the environment's
   functions. */
#ifndef TALUVO_SFUN_MX_STANDIN_H
#define TALUVO_SFUN_MX_STANDIN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

typedef size_t mwSize;
typedef size_t mwIndex;
typedef char16_t mxChar;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxDOUBLE_CLASS = 6,
  mxUINT8_CLASS = 9,
  mxUINT32_CLASS = 13
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef struct mxArray_tag mxArray;

extern "C" {

/* Creation. Only real arrays exist here. */
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
mxArray *mxCreateDoubleScalar(double v);
mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c);
mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims);
mxArray *mxCreateString(const char *s);
mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names);
mxArray *mxDuplicateArray(const mxArray *a);
void mxDestroyArray(mxArray *a);

/* Inspection. */
mxClassID mxGetClassID(const mxArray *a);
bool mxIsChar(const mxArray *a);
bool mxIsDouble(const mxArray *a);
bool mxIsUint8(const mxArray *a);
bool mxIsUint32(const mxArray *a);
bool mxIsCell(const mxArray *a);
bool mxIsStruct(const mxArray *a);
bool mxIsNumeric(const mxArray *a);
bool mxIsLogical(const mxArray *a);
bool mxIsComplex(const mxArray *a);
bool mxIsEmpty(const mxArray *a);
mwSize mxGetM(const mxArray *a);
mwSize mxGetN(const mxArray *a);
mwSize mxGetNumberOfElements(const mxArray *a);
mwSize mxGetNumberOfDimensions(const mxArray *a);
const mwSize *mxGetDimensions(const mxArray *a);
double *mxGetPr(const mxArray *a);
void *mxGetData(const mxArray *a);
mxChar *mxGetChars(const mxArray *a);
double mxGetScalar(const mxArray *a);
/* Copies at most len - 1 characters and a NUL; returns 1 when the text
   did not fit or the array is not a char array, else 0. */
int mxGetString_730(const mxArray *a, char *buf, mwSize len);
#define mxGetString mxGetString_730

/* Cells and structs; an array set into a container belongs to it. */
mxArray *mxGetCell(const mxArray *a, mwIndex i);
void mxSetCell(mxArray *a, mwIndex i, mxArray *v);
int mxGetNumberOfFields(const mxArray *a);
const char *mxGetFieldNameByNumber(const mxArray *a, int n);
int mxGetFieldNumber(const mxArray *a, const char *name);
int mxAddField(mxArray *a, const char *name);
mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name);
mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int n);
void mxSetField(mxArray *a, mwIndex i, const char *name, mxArray *v);
void mxSetFieldByNumber(mxArray *a, mwIndex i, int n, mxArray *v);

/* The MEX side. */
void mexErrMsgTxt(const char *text) __attribute__((noreturn));
int mexPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void mexLock(void);
void mexUnlock(void);
int mexIsLocked(void);
void mexMakeArrayPersistent(mxArray *a);
int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *fname);
/* NULL on success, else a 1x1 struct with "identifier" and "message". */
mxArray *mexCallMATLABWithTrap(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                               const char *fname);

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
}

namespace mxhost {

/* What mexErrMsgTxt throws: the error that ends the MEX call. */
struct MexError {
  std::string text;
};

struct CallResult {
  bool ok = true;
  std::string error;
};

using MexEntry = void (*)(int, mxArray *[], int, const mxArray *[]);

/* One MEX call as MATLAB makes it: the temporaries the call leaves behind
   are destroyed afterwards (and counted), the outputs in plhs pass to the
   caller; after an error the outputs are destroyed and set to NULL. A
   persistent array stays the MEX file's: as an output the caller gets a
   copy of it, and the host never destroys it. */
CallResult call(MexEntry fn, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
/* Runs body as if it were one MEX call. */
CallResult run(const std::function<void()> &body);

/* Functions of the environment reachable through mexCallMATLAB. A
   function fails by calling mexErrMsgTxt. */
using MatlabFunction = std::function<void(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[])>;
void define_function(const std::string &name, MatlabFunction f);

size_t live_arrays();        // top-level arrays alive
size_t persistent_arrays();  // of which persistent
size_t collected_in_last_call();
int lock_count();
const std::string &printed();           // everything mexPrintf wrote
std::string text_of(const mxArray *a);  // char array as text
/* Destroys every array and forgets functions, lock and counters. */
void reset();

}  // namespace mxhost

#endif
