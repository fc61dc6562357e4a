/* The array model and MEX services of the stand-in (see mx_standin.h). */
#include "mx_standin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

// An array owns what its items point to, and parent leads back to the owner; a null parent marks a
// top-level array, the kind that the sweep and the counts look at. Field f of struct element e is
// at items[e * fields.size() + f], so with two fields element 1 starts at index 2.
struct mxArray_tag {
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<mwSize> dims{0, 0};
  std::vector<unsigned char> data;  // numeric and char elements
  std::vector<mxArray *> items;     // cell elements, or struct values element-major
  std::vector<std::string> fields;
  mxArray *parent = nullptr;
  bool persistent = false;
  bool temporary = false;  // created inside a MEX call
};

namespace {

// Holds each live array. Membership is tested by address, so the check itself does not read the
// memory of a destroyed array.
std::set<mxArray *> g_arrays;
std::map<std::string, mxhost::MatlabFunction> g_functions;
int g_depth = 0;
int g_lock = 0;
size_t g_collected = 0;
std::string g_printed;

// The 0 for other classes means that make gives them no raw bytes and that mxGetData and
// mxCreateNumericMatrix refuse them.
size_t element_size(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS: return sizeof(double);
    case mxUINT8_CLASS: return 1;
    case mxUINT32_CLASS: return 4;
    case mxCHAR_CLASS: return sizeof(mxChar);
    default: return 0;
  }
}

mwSize count(const std::vector<mwSize> &dims) {
  mwSize n = 1;
  for (mwSize d : dims) n *= d;
  return n;
}

mxArray *make(mxClassID cls, std::vector<mwSize> dims) {
  mxArray *a = new mxArray_tag;
  a->cls = cls;
  a->dims = std::move(dims);
  mwSize n = count(a->dims);
  if (cls == mxCELL_CLASS)
    a->items.assign(n, nullptr);
  else
    a->data.assign(n * element_size(cls), 0);
  a->temporary = g_depth > 0;
  g_arrays.insert(a);
  return a;
}

// Destroys the old value first, so setting a filled cell or field frees what was there. A null v
// leaves the slot empty.
void adopt(mxArray *container, mxArray *&slot, mxArray *v) {
  if (slot) mxDestroyArray(slot);
  slot = v;
  if (v) v->parent = container;
}

bool valid(const mxArray *a) { return a && g_arrays.count(const_cast<mxArray *>(a)); }

// Aborts rather than throws, because a thrown MexError could be trapped and pass for an ordinary
// MATLAB error.
void require(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "mx stand-in: invalid use of %s\n", what);
    std::abort();
  }
}

// Runs when the outermost call ends. Top-level temporaries that are neither persistent nor outputs
// are destroyed and counted, which tells a test what the MEX code did not free. Outputs of a
// successful call lose their temporary mark, so later sweeps leave them alone; those of a failed
// call are destroyed uncounted and their slots set to null.
void collect(int nlhs, mxArray *plhs[], bool keep_outputs) {
  std::set<mxArray *> outputs;
  for (int i = 0; i < nlhs && plhs; ++i)
    if (plhs[i]) outputs.insert(plhs[i]);
  // Gathered first because mxDestroyArray erases from g_arrays, which must not happen to the
  // element the loop stands on. Each entry is top-level, so none is destroyed as part of another.
  std::vector<mxArray *> doomed;
  for (mxArray *a : g_arrays) {
    if (a->parent || a->persistent) continue;
    if (outputs.count(a)) {
      if (keep_outputs)
        a->temporary = false;
      else
        doomed.push_back(a);
      continue;
    }
    if (a->temporary) {
      doomed.push_back(a);
      ++g_collected;
    }
  }
  for (mxArray *a : doomed) mxDestroyArray(a);
  // A persistent array has to stay with the MEX code, so the caller gets a copy instead. g_depth
  // is 0 again by now, so that copy is not temporary.
  for (int i = 0; i < nlhs && plhs; ++i) {
    if (!keep_outputs)
      plhs[i] = nullptr;
    else if (plhs[i] && plhs[i]->persistent)
      plhs[i] = mxDuplicateArray(plhs[i]);
  }
}

}  // namespace

extern "C" {

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c) {
  require(c == mxREAL, "mxCreateDoubleMatrix (complex)");
  return make(mxDOUBLE_CLASS, {m, n});
}

mxArray *mxCreateDoubleScalar(double v) {
  mxArray *a = make(mxDOUBLE_CLASS, {1, 1});
  std::memcpy(a->data.data(), &v, sizeof v);
  return a;
}

mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c) {
  require(c == mxREAL && element_size(cls) && cls != mxCHAR_CLASS, "mxCreateNumericMatrix");
  return make(cls, {m, n});
}

mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims) {
  std::vector<mwSize> d(dims, dims + ndim);
  while (d.size() < 2) d.push_back(1);
  return make(mxCHAR_CLASS, d);
}

mxArray *mxCreateString(const char *s) {
  size_t n = std::strlen(s);
  mxArray *a = make(mxCHAR_CLASS, {1, n});
  mxChar *p = reinterpret_cast<mxChar *>(a->data.data());
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(s[i]);
  return a;
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n) { return make(mxCELL_CLASS, {m, n}); }

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names) {
  mxArray *a = make(mxSTRUCT_CLASS, {m, n});
  for (int f = 0; f < nfields; ++f) a->fields.push_back(names[f]);
  a->items.assign(m * n * a->fields.size(), nullptr);
  return a;
}

// Nested values are copied by the same function and adopted by the new container. The copy is
// top-level and not persistent, even when the source is a field or persistent, and it is temporary
// only if made inside a MEX call.
mxArray *mxDuplicateArray(const mxArray *a) {
  require(valid(a), "mxDuplicateArray");
  mxArray *c = make(a->cls, a->dims);
  c->data = a->data;
  c->fields = a->fields;
  c->items.assign(a->items.size(), nullptr);
  for (size_t i = 0; i < a->items.size(); ++i)
    if (a->items[i]) adopt(c, c->items[i], mxDuplicateArray(a->items[i]));
  return c;
}

void mxDestroyArray(mxArray *a) {
  if (!a) return;
  require(valid(a), "mxDestroyArray");
  for (mxArray *item : a->items)
    if (item) {
      // Cut loose first, so the nested destroy does not go through this array's items while the
      // loop is on them.
      item->parent = nullptr;
      mxDestroyArray(item);
    }
  if (a->parent) {
    // A value destroyed while still in a container leaves a null slot there instead of a dangling
    // pointer.
    for (mxArray *&slot : a->parent->items)
      if (slot == a) slot = nullptr;
  }
  g_arrays.erase(a);
  delete a;
}

mxClassID mxGetClassID(const mxArray *a) {
  require(valid(a), "mxGetClassID");
  return a->cls;
}

bool mxIsChar(const mxArray *a) { return mxGetClassID(a) == mxCHAR_CLASS; }
bool mxIsDouble(const mxArray *a) { return mxGetClassID(a) == mxDOUBLE_CLASS; }
bool mxIsUint8(const mxArray *a) { return mxGetClassID(a) == mxUINT8_CLASS; }
bool mxIsUint32(const mxArray *a) { return mxGetClassID(a) == mxUINT32_CLASS; }
bool mxIsCell(const mxArray *a) { return mxGetClassID(a) == mxCELL_CLASS; }
bool mxIsStruct(const mxArray *a) { return mxGetClassID(a) == mxSTRUCT_CLASS; }
bool mxIsLogical(const mxArray *a) { return mxGetClassID(a) == mxLOGICAL_CLASS; }
bool mxIsComplex(const mxArray *a) {
  (void)mxGetClassID(a);
  return false;
}

bool mxIsNumeric(const mxArray *a) {
  mxClassID c = mxGetClassID(a);
  return c == mxDOUBLE_CLASS || c == mxUINT8_CLASS || c == mxUINT32_CLASS;
}

bool mxIsEmpty(const mxArray *a) { return mxGetNumberOfElements(a) == 0; }

mwSize mxGetM(const mxArray *a) {
  require(valid(a), "mxGetM");
  return a->dims[0];
}

// Columns are the product of all dimensions after the first: a 2-by-3-by-4 array gives 12.
mwSize mxGetN(const mxArray *a) {
  require(valid(a), "mxGetN");
  mwSize n = 1;
  for (size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}

mwSize mxGetNumberOfElements(const mxArray *a) {
  require(valid(a), "mxGetNumberOfElements");
  return count(a->dims);
}

mwSize mxGetNumberOfDimensions(const mxArray *a) {
  require(valid(a), "mxGetNumberOfDimensions");
  return a->dims.size();
}

const mwSize *mxGetDimensions(const mxArray *a) {
  require(valid(a), "mxGetDimensions");
  return a->dims.data();
}

double *mxGetPr(const mxArray *a) {
  require(valid(a) && a->cls == mxDOUBLE_CLASS, "mxGetPr");
  return a->data.empty() ? nullptr
                         : reinterpret_cast<double *>(const_cast<unsigned char *>(a->data.data()));
}

void *mxGetData(const mxArray *a) {
  require(valid(a) && element_size(a->cls), "mxGetData");
  return a->data.empty() ? nullptr : const_cast<unsigned char *>(a->data.data());
}

mxChar *mxGetChars(const mxArray *a) {
  require(valid(a), "mxGetChars");
  if (a->cls != mxCHAR_CLASS || a->data.empty()) return nullptr;
  return reinterpret_cast<mxChar *>(const_cast<unsigned char *>(a->data.data()));
}

double mxGetScalar(const mxArray *a) {
  require(valid(a), "mxGetScalar");
  if (a->data.empty()) return 0.0;
  switch (a->cls) {
    case mxDOUBLE_CLASS: {
      double v;
      std::memcpy(&v, a->data.data(), sizeof v);
      return v;
    }
    case mxUINT8_CLASS: return a->data[0];
    case mxUINT32_CLASS: {
      uint32_t v;
      std::memcpy(&v, a->data.data(), sizeof v);
      return v;
    }
    case mxCHAR_CLASS: return *reinterpret_cast<const mxChar *>(a->data.data());
    default: return 0.0;
  }
}

// Copies at most len - 1 characters and closes the text: abcdef with len 4 gives abc and the
// answer 1, because it was cut. A wrong class also answers 1, with an empty string in buf; a len
// of 0 leaves buf untouched.
int mxGetString_730(const mxArray *a, char *buf, mwSize len) {
  if (len == 0) return 1;
  buf[0] = '\0';
  if (!valid(a) || a->cls != mxCHAR_CLASS) return 1;
  mwSize n = count(a->dims);
  const mxChar *p = reinterpret_cast<const mxChar *>(a->data.data());
  mwSize k = n < len - 1 ? n : len - 1;
  for (mwSize i = 0; i < k; ++i) buf[i] = static_cast<char>(p[i]);
  buf[k] = '\0';
  return k < n ? 1 : 0;
}

mxArray *mxGetCell(const mxArray *a, mwIndex i) {
  require(valid(a) && a->cls == mxCELL_CLASS && i < a->items.size(), "mxGetCell");
  return a->items[i];
}

void mxSetCell(mxArray *a, mwIndex i, mxArray *v) {
  require(valid(a) && a->cls == mxCELL_CLASS && i < a->items.size(), "mxSetCell");
  adopt(a, a->items[i], v);
}

int mxGetNumberOfFields(const mxArray *a) {
  require(valid(a) && a->cls == mxSTRUCT_CLASS, "mxGetNumberOfFields");
  return static_cast<int>(a->fields.size());
}

const char *mxGetFieldNameByNumber(const mxArray *a, int n) {
  require(valid(a) && a->cls == mxSTRUCT_CLASS && n >= 0 && size_t(n) < a->fields.size(),
          "mxGetFieldNameByNumber");
  return a->fields[n].c_str();
}

int mxGetFieldNumber(const mxArray *a, const char *name) {
  require(valid(a) && a->cls == mxSTRUCT_CLASS, "mxGetFieldNumber");
  for (size_t f = 0; f < a->fields.size(); ++f)
    if (a->fields[f] == name) return static_cast<int>(f);
  return -1;
}

// An existing field keeps its number and values. A new one widens the run of items of each
// element: going from two fields to three, field 0 of element 1 moves from index 2 to 3, and the
// added slots are null.
int mxAddField(mxArray *a, const char *name) {
  int f = mxGetFieldNumber(a, name);
  if (f >= 0) return f;
  size_t nf = a->fields.size(), ne = count(a->dims);
  std::vector<mxArray *> items(ne * (nf + 1), nullptr);
  for (size_t e = 0; e < ne; ++e)
    for (size_t k = 0; k < nf; ++k) items[e * (nf + 1) + k] = a->items[e * nf + k];
  a->items = std::move(items);
  a->fields.push_back(name);
  return static_cast<int>(nf);
}

mxArray *mxGetFieldByNumber(const mxArray *a, mwIndex i, int n) {
  require(valid(a) && a->cls == mxSTRUCT_CLASS && n >= 0 && size_t(n) < a->fields.size() &&
              i < count(a->dims),
          "mxGetFieldByNumber");
  return a->items[i * a->fields.size() + n];
}

mxArray *mxGetField(const mxArray *a, mwIndex i, const char *name) {
  int n = mxGetFieldNumber(a, name);
  return n < 0 || i >= count(a->dims) ? nullptr : mxGetFieldByNumber(a, i, n);
}

void mxSetFieldByNumber(mxArray *a, mwIndex i, int n, mxArray *v) {
  require(valid(a) && a->cls == mxSTRUCT_CLASS && n >= 0 && size_t(n) < a->fields.size() &&
              i < count(a->dims),
          "mxSetFieldByNumber");
  adopt(a, a->items[i * a->fields.size() + n], v);
}

void mxSetField(mxArray *a, mwIndex i, const char *name, mxArray *v) {
  int n = mxGetFieldNumber(a, name);
  require(n >= 0, "mxSetField (no such field)");
  mxSetFieldByNumber(a, i, n, v);
}

// Unwinds the MEX code to mexCallMATLABWithTrap or mxhost::call, whichever is nearer.
void mexErrMsgTxt(const char *text) { throw mxhost::MexError{text}; }

int mexPrintf(const char *fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 4095 characters is cut, though n still counts the full length.
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_printed += buf;
  return n;
}

void mexLock(void) { ++g_lock; }
void mexUnlock(void) {
  if (g_lock > 0) --g_lock;
}
int mexIsLocked(void) { return g_lock > 0; }

void mexMakeArrayPersistent(mxArray *a) {
  require(valid(a), "mexMakeArrayPersistent");
  a->persistent = true;
}

int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *fname) {
  auto it = g_functions.find(fname);
  if (it == g_functions.end()) {
    std::string text = std::string("Undefined function '") + fname + "'.";
    mexErrMsgTxt(text.c_str());
  }
  // Cleared first, so that if the function fails the trap destroys only what it had already put
  // there.
  for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
  it->second(nlhs, plhs, nrhs, prhs);
  return 0;
}

// Null means success. After an error the outputs are destroyed and the caller receives a struct
// with identifier and message.
mxArray *mexCallMATLABWithTrap(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[],
                               const char *fname) {
  try {
    mexCallMATLAB(nlhs, plhs, nrhs, prhs, fname);
    return nullptr;
  } catch (const mxhost::MexError &e) {
    for (int i = 0; i < nlhs; ++i) {
      mxDestroyArray(plhs[i]);
      plhs[i] = nullptr;
    }
    const char *names[] = {"identifier", "message"};
    mxArray *err = mxCreateStructMatrix(1, 1, 2, names);
    mxSetFieldByNumber(err, 0, 0, mxCreateString("MATLAB:callFailed"));
    mxSetFieldByNumber(err, 0, 1, mxCreateString(e.text.c_str()));
    return err;
  }
}

}  // extern "C"

namespace mxhost {

// Only the outermost call resets the count and sweeps, as arrays made in a nested call may still
// be in use further out. An nlhs of 0 or less still counts as one output slot, so a plhs that is
// not null needs at least one entry.
CallResult call(MexEntry fn, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  CallResult r;
  int slots = nlhs > 0 ? nlhs : 1;
  bool outer = g_depth == 0;
  if (outer) g_collected = 0;
  ++g_depth;
  try {
    fn(nlhs, plhs, nrhs, prhs);
  } catch (const MexError &e) {
    r.ok = false;
    r.error = e.text;
  }
  --g_depth;
  if (outer) collect(nlhs < 0 ? 1 : slots, plhs, r.ok);
  return r;
}

CallResult run(const std::function<void()> &body) {
  // Static, since the lambda handed to call captures nothing and must find the body some other
  // way.
  static std::function<void()> pending;
  pending = body;
  mxArray *none[1] = {nullptr};
  return call([](int, mxArray *[], int, const mxArray *[]) { pending(); }, 0, none, 0, nullptr);
}

void define_function(const std::string &name, MatlabFunction f) {
  g_functions[name] = std::move(f);
}

size_t live_arrays() {
  size_t n = 0;
  // A struct or cell counts once, together with the values nested in it.
  for (mxArray *a : g_arrays) n += a->parent == nullptr;
  return n;
}

size_t persistent_arrays() {
  size_t n = 0;
  for (mxArray *a : g_arrays) n += a->parent == nullptr && a->persistent;
  return n;
}

size_t collected_in_last_call() { return g_collected; }
int lock_count() { return g_lock; }
const std::string &printed() { return g_printed; }

// Keeps NUL characters, and gives a marker text instead of aborting for a destroyed or non-char
// array.
std::string text_of(const mxArray *a) {
  if (!valid(a) || a->cls != mxCHAR_CLASS) return "<not char>";
  std::string s;
  const mxChar *p = reinterpret_cast<const mxChar *>(a->data.data());
  for (mwSize i = 0; i < count(a->dims); ++i) s += static_cast<char>(p[i]);
  return s;
}

void reset() {
  // Top-level arrays are listed before any is destroyed, persistent ones too; nested ones go with
  // their containers.
  std::vector<mxArray *> top;
  for (mxArray *a : g_arrays)
    if (!a->parent) top.push_back(a);
  for (mxArray *a : top) mxDestroyArray(a);
  g_functions.clear();
  g_depth = 0;
  g_lock = 0;
  g_collected = 0;
  g_printed.clear();
}

}  // namespace mxhost
