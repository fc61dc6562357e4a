/* Queries of the host tables, the build identity and signal probing.

   Texts go into caller buffers of a stated capacity: at most that many
   characters are copied, the length becomes the number copied, and no
   terminator is added (unless stated otherwise). A capacity of 0 or less
   copies nothing and leaves the length alone. A buffer whose length pointer
   is null counts as not given. */
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ni_internal.h"
#include "ni_modelframe.h"
#include "ni_tables.h"

namespace {

/* Compile date of this platform's build. */
const char NI_CompiledModelDateTime[] = SIT_COMPILED_DATETIME;

const char kProbeError[] =
    "SignalProbe should only be called between ScheduleTasks and PostOutputs";

void copy_text(const char *text, char *buf, int32_t *len) {
  if (buf == nullptr || len == nullptr || *len <= 0) return;
  const size_t n = strnlen(text, (size_t)*len);
  std::memcpy(buf, text, n);
  *len = (int32_t)n;
}

/* The caller's text: at most cap characters, up to the first NUL. */
size_t caller_text_length(const char *buf, int32_t cap) { return strnlen(buf, (size_t)cap); }

bool text_equals(const char *table_text, size_t table_len, const char *buf, size_t n) {
  return table_len == n && std::memcmp(table_text, buf, n) == 0;
}

/* An integer read the way atoi reads it (leading blanks, optional sign,
   digits; anything else ends it; no digits give 0), from at most n
   characters; false when it does not fit in 32 bits. */
bool parse_port(const char *s, size_t n, int32_t *out) {
  size_t i = 0;
  while (i < n && std::isspace((unsigned char)s[i])) i++;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    i++;
  }
  int64_t v = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; i++) {
    v = v * 10 + (s[i] - '0');
    if (v > (int64_t)INT32_MAX + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = (int32_t)v;
  return true;
}

}  // namespace

extern "C" {

int32_t NIRT_GetParameterIndices(int32_t *indices, int32_t *len) {
  if (len == nullptr) return 1;
  if (indices == nullptr) {
    *len = 0;
    return 1;
  }
  int32_t i = 0;
  for (; i < NI_ParamListSize && i < *len; i++) indices[i] = NI_ParamList[i].idx;
  *len = i;
  return 0;
}

int32_t NIRT_GetParameterSpec(int32_t *pidx, char *ID, int32_t *ID_len, char *paramname,
                              int32_t *pnlen, int32_t *dattype, int32_t *dims, int32_t *numdim) {
  if (pidx == nullptr) return NI_ParamListSize;
  const bool id_given = ID != nullptr && ID_len != nullptr;
  if (*pidx < 0) {
    if (!id_given || *ID_len <= 0) return NI_ParamListSize;
    const size_t n = caller_text_length(ID, *ID_len);
    int32_t found = -1;
    for (int32_t i = 0; i < NI_ParamListSize && found < 0; i++) {
      if (text_equals(NI_ParamList[i].paramname, (size_t)NI_ParamNameLength[i], ID, n)) found = i;
    }
    if (found < 0) return NI_ParamListSize;
    *pidx = found;
  }
  if (*pidx < 0 || *pidx >= NI_ParamListSize) return NI_ParamListSize;
  const NI_Parameter &row = NI_ParamList[*pidx];
  if (id_given) copy_text(row.paramname, ID, ID_len);
  copy_text(row.paramname, paramname, pnlen);
  if (dattype != nullptr) *dattype = row.datatype;
  if (numdim == nullptr) return 0;
  if (*numdim < row.numofdims) {
    *numdim = 0;
  } else {
    *numdim = row.numofdims;
    if (dims != nullptr) {
      dims[0] = NI_ParamDimList[row.dimListOffset];
      dims[1] = NI_ParamDimList[row.dimListOffset + 1];
    }
  }
  return 0;
}

int32_t NIRT_GetParameterExpression(int32_t paramidx, char *expression, int32_t *exp_len) {
  if (paramidx < 0 || paramidx >= NI_ParamListSize) {
    if (exp_len != nullptr) *exp_len = 0;
    return NI_ParamListSize;
  }
  copy_text(NI_ParamList[paramidx].expression, expression, exp_len);
  return 0;
}

int32_t NIRT_GetVariableName(int32_t varidx, char *variable_name, int32_t *var_len) {
  /* The workspace variables list has no entries: every index is out of
     range. */
  (void)varidx;
  (void)variable_name;
  if (var_len != nullptr) *var_len = 0;
  return NI_VariablesListSize;
}

int32_t NIRT_GetSignalSpec(int32_t *sidx, char *ID, int32_t *ID_len, char *blkname, int32_t *bnlen,
                           int32_t *portnum, char *signame, int32_t *snlen, int32_t *dattype,
                           int32_t *dims, int32_t *numdim) {
  if (sidx == nullptr) return NI_SigListSize;
  const bool id_given = ID != nullptr && ID_len != nullptr;
  if (*sidx < 0) {
    /* Look the signal up by its ID, "block path:port" with the port
       counted from 1. */
    if (!id_given || *ID_len <= 0) return NI_SigListSize;
    const size_t n = caller_text_length(ID, *ID_len);
    size_t colon = n;
    for (size_t i = n; i > 0; i--) {
      if (ID[i - 1] == ':') {
        colon = i - 1;
        break;
      }
    }
    if (colon == n || colon == 0) return NI_SigListSize;
    ID[colon] = '\0';
    int32_t port = 0;
    if (!parse_port(ID + colon + 1, n - colon - 1, &port)) return NI_SigListSize;
    int32_t found = -1;
    for (int32_t i = 0; i < NI_SigListSize && found < 0; i++) {
      if ((int64_t)NI_SigList[i].portno + 1 == port &&
          text_equals(NI_SigList[i].blockname, (size_t)NI_SigBlockNameLength[i], ID, colon)) {
        found = i;
      }
    }
    if (found < 0) return NI_SigListSize;
    *sidx = found;
  }
  if (*sidx < 0 || *sidx >= NI_SigListSize) return NI_SigListSize;
  const NI_Signal &row = NI_SigList[*sidx];
  if (id_given) {
    char text[NI_SigMaxBlockNameLen + 1 + 11 + 1];
    std::snprintf(text, sizeof text, "%s:%d", row.blockname, row.portno + 1);
    copy_text(text, ID, ID_len);
  }
  copy_text(row.blockname, blkname, bnlen);
  copy_text(row.signalname, signame, snlen);
  if (portnum != nullptr) *portnum = row.portno;
  if (dattype != nullptr) *dattype = row.datatype;
  if (dims != nullptr && numdim != nullptr && *numdim >= row.numofdims) {
    *numdim = row.numofdims;
    dims[0] = NI_SigDimList[row.dimListOffset];
    dims[1] = NI_SigDimList[row.dimListOffset + 1];
  } else if (numdim != nullptr) {
    *numdim = 0;
  }
  return 0;
}

int32_t NIRT_GetExtIOSpec(int32_t index, int32_t *idx, char *name, int32_t *tid, int32_t *type,
                          int32_t *dims, int32_t *numdims) {
  if (index < 0 || index > NI_ExtListSize) return NI_ExtListSize;
  const NI_ExternalIO &row = NI_ExtList[index];
  if (idx != nullptr) *idx = row.idx;
  if (name != nullptr) {
    /* The capacity is the length of the text the caller put there; the
       result is always terminated. */
    const size_t n = std::strlen(name);
    if (n >= 1) {
      std::strncpy(name, row.name, n - 1);
      name[n - 1] = '\0';
    }
  }
  if (tid != nullptr) *tid = row.TID;
  if (type != nullptr) *type = row.type;
  if (dims != nullptr && numdims != nullptr) {
    if (*numdims <= 1) {
      *numdims = 0;
    } else {
      *numdims = 2;
      dims[0] = row.dimX;
      dims[1] = row.dimY;
    }
  }
  return 0;
}

int32_t NIRT_GetModelSpec(char *name, int32_t *namelen, double *baseTimeStep,
                          int32_t *outNumInports, int32_t *outNumOutports, int32_t *numTasks) {
  if (namelen != nullptr) {
    const int32_t full = ni_detail::cstrlen(NI_ModelName);
    int32_t n = *namelen < 0 ? 0 : *namelen;
    if (n > full) n = full;
    if (name == nullptr) n = 0;
    for (int32_t i = 0; i < n; i++) name[i] = (char)std::tolower((unsigned char)NI_ModelName[i]);
    *namelen = n;
  }
  if (baseTimeStep != nullptr) *baseTimeStep = NI_TaskList[0].tstep;
  if (outNumInports != nullptr) *outNumInports = NumInputPorts();
  if (outNumOutports != nullptr) *outNumOutports = NumOutputPorts();
  if (numTasks != nullptr) *numTasks = NI_NumTasks;
  return 0;
}

int32_t NIRT_GetTaskSpec(int32_t index, int32_t *tID, double *tstep, double *offset) {
  if (index < 0 || index >= NI_NumTasks) return NI_NumTasks;
  const NI_Task &row = NI_TaskList[index];
  if (tID != nullptr) *tID = row.tid;
  if (tstep != nullptr) *tstep = row.tstep;
  if (offset != nullptr) *offset = row.offset;
  return 0;
}

int32_t NIRT_GetBuildInfo(char *detail, int32_t *len) {
  static const char stars[] =
      "\n*******************************************************************************\n";
  SIT_ConsoleBright();
  std::fputs(stars, stdout);
  std::printf("%s\nModel Name: %s\nModel Version: %s\nCompiled On: %s", NI_BuilderText,
              NI_CompiledModelName, NI_CompiledModelVersion, NI_CompiledModelDateTime);
  std::fputs(stars, stdout);
  SIT_ConsoleNormal();

  if (len == nullptr) return 1;
  const int32_t n = ni_detail::cstrlen(NI_BuilderText);
  if (detail == nullptr) {
    *len = 0;
  } else if (*len > n) {
    std::memcpy(detail, NI_BuilderText, (size_t)n + 1);
    *len = n + 1;
  } else if (*len > 0) {
    std::memcpy(detail, NI_BuilderText, (size_t)*len);
  }
  return 1;
}

}  // extern "C"

/* Appends the elements of signal idx to value[*count ...], while *count is
   below the capacity len; vLength -1 takes the whole signal. */
static int32_t NI_ProbeOneSignal(int32_t idx, double *value, int32_t len, int32_t *count,
                                 int32_t vOffset, int32_t vLength) {
  const NI_Signal &row = NI_SigList[idx];
  /* Every row of this model lies in the block-output record; a row of any
     other base has no storage to read here. */
  const char *base =
      row.baseaddr == 0 ? reinterpret_cast<const char *>(Taluvo_M->ModelData.blockIO) : nullptr;
  if (base == nullptr) return *count;
  int32_t first = 0;
  int32_t end = row.width;
  if (vLength != -1) {
    first = vOffset < 0 ? 0 : vOffset;
    end = (vLength < 0 || vLength > row.width - first) ? row.width : first + vLength;
  }
  for (int32_t e = first; e < end && *count < len; e++) {
    value[*count] = NIRT_GetValueByDataType(base + row.addr, e, row.datatype, row.IsComplex);
    (*count)++;
  }
  return *count;
}

extern "C" int32_t NIRT_ProbeSignals(const int32_t *sigindices, int32_t numsigs, double *value,
                                     int32_t *len) {
  int32_t count = 0;
  /* While a finalisation or initialisation holds the run, nothing is read
     or latched. */
  const NI_RunCall call;
  if (!call.admitted()) {
    if (len != nullptr) *len = 0;
    return 0;
  }
  if (SITexportglobals.inCriticalSection.load() == 0) SetSITErrorMessage(kProbeError, 1);
  if (len == nullptr) return 0;
  if (value == nullptr || sigindices == nullptr) {
    *len = 0;
    return 0;
  }
  const int32_t cap = *len;
  if (cap > 1 && numsigs > 0) {
    value[0] = (double)sigindices[0];
    value[1] = 0.0;
    count = 2;
  }
  for (int32_t i = 1; i < numsigs && count < cap; i++) {
    const int32_t k = sigindices[i];
    if (k < 0) break;
    if (k >= NI_SigListSize) continue;
    if (NI_SigList[k].baseaddr == 2) continue;
    NI_ProbeOneSignal(k, value, cap, &count, 0, -1);
  }
  *len = count;
  return count;
}
