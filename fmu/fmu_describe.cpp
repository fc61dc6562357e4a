/* Writes the model description of Taluvo.fmu (modelDescription.xml) and the
   header that gives the unit its GUID, at build time, from the unit's
   variables (fmu_description.h, derived from the host tables) and the
   model's compiled-in defaults:
     fmu_describe <modelDescription.xml> <guid header>
   The GUID is a digest of the description without it, so it changes
   whenever a variable, its reference, causality or start value changes. */
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "fmu_description.h"
#include "ni_modelframe.h"

namespace {

using namespace taluvo_fmu;

/* A text as an XML attribute value. Control characters cannot stand in a
   normalized string: the description is not written. */
bool attribute_text(const std::string &text, std::string *out) {
  out->clear();
  for (const char ch : text) {
    switch (ch) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default:
        if ((unsigned char)ch < 0x20 || ch == 0x7f) return false;
        *out += ch;
    }
  }
  return true;
}

/* The shortest text that reads back as the same double, whatever the
   locale ("." as decimal point); false for a value that has none in XML
   (NaN, infinities). */
bool number_text(double v, std::string *out) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) return false;
  out->assign(buf, r.ptr);
  return true;
}

/* The compiled-in default of a parameter element, as the host reads it. */
double default_of(const Variable &v) {
  const NI_Parameter &p = NI_ParamList[v.row];
  return NIRT_GetValueByDataType(reinterpret_cast<const char *>(&Taluvo_P) + p.addr, v.element,
                                 p.datatype, p.IsComplex);
}

struct Writer {
  std::string text;
  std::string error;

  bool fail(const std::string &why) {
    if (error.empty()) error = why;
    return false;
  }

  bool attribute(const char *name, const std::string &value) {
    std::string escaped;
    if (!attribute_text(value, &escaped))
      return fail(std::string("a control character in ") + name);
    text += " ";
    text += name;
    text += "=\"" + escaped + "\"";
    return true;
  }

  bool number(const char *name, double value) {
    std::string t;
    if (!number_text(value, &t)) return fail(std::string("no XML number for ") + name);
    return attribute(name, t);
  }
};

/* ModelVariables and ModelStructure: one ScalarVariable per variable. */
bool write_variables(Writer *w) {
  std::set<std::string> names;
  w->text += "  <ModelVariables>\n";
  for (int vr = 0; vr < kNumVariables; vr++) {
    const Variable &v = kVariables[(size_t)vr];
    const std::string name = name_of(v);
    if (name.empty() || !names.insert(name).second) {
      return w->fail("the variable name \"" + name + "\" is empty or given twice");
    }
    w->text += "    <ScalarVariable";
    w->attribute("name", name);
    w->attribute("valueReference", std::to_string(vr));
    if (v.kind == Kind::kLogDirectory) w->attribute("description", kLogDirectoryDescription);
    w->attribute("causality", roles_of(v.kind).causality);
    w->attribute("variability", roles_of(v.kind).variability);
    /* Inputs and parameters start at a value; the model computes the
       others (no start). */
    switch (v.kind) {
      case Kind::kInput:
        w->text += ">\n      <Real";
        w->number("start", kInputStart);
        break;
      case Kind::kParameter:
        w->text += ">\n      <Real";
        w->number("start", default_of(v));
        break;
      case Kind::kLogDirectory:
        w->text += ">\n      <String";
        w->attribute("start", kLogDirectoryStart);
        break;
      default: w->text += ">\n      <Real";
    }
    w->text += "/>\n";
    w->text += "    </ScalarVariable>\n";
  }
  w->text += "  </ModelVariables>\n";

  /* The outputs change only inside a step: at a communication point none
     of them depends on an input directly, and none needs iterating through
     the initialisation. */
  std::string outputs;
  for (int vr = kFirstOutput; vr < kFirstOutput + kNumOutputs; vr++) {
    outputs += "      <Unknown index=\"" + std::to_string(vr + 1) + "\" dependencies=\"\"/>\n";
  }
  w->text += "  <ModelStructure>\n    <Outputs>\n" + outputs + "    </Outputs>\n";
  w->text += "    <InitialUnknowns>\n" + outputs + "    </InitialUnknowns>\n";
  w->text += "  </ModelStructure>\n";
  return w->error.empty();
}

/* Everything after the GUID attribute of the root element. */
bool write_body(Writer *w) {
  w->attribute("description",
               "Guidance, navigation and control of a model-scale surface vessel: motion-capture "
               "navigation, DP and path-following guidance, five control modes, thrust "
               "allocation, a linear vessel simulator and five MAT-file logs; a sampled "
               "controller with a period of 0.1 s");
  w->attribute("version", NI_CompiledModelVersion);
  w->text += " variableNamingConvention=\"flat\">\n";

  w->text += "  <CoSimulation";
  w->attribute("modelIdentifier", kModelIdentifier);
  w->text +=
      " canHandleVariableCommunicationStepSize=\"true\""
      " canBeInstantiatedOnlyOncePerProcess=\"true\""
      " canNotUseMemoryManagementFunctions=\"true\""
      " canGetAndSetFMUstate=\"false\""
      " canSerializeFMUstate=\"false\""
      " providesDirectionalDerivative=\"false\"/>\n";

  w->text += "  <LogCategories>\n";
  for (const LogCategory &c : kLogCategories) {
    w->text += "    <Category";
    w->attribute("name", c.name);
    w->attribute("description", c.description);
    w->text += "/>\n";
  }
  w->text += "  </LogCategories>\n";

  /* One minute of model time, as the host program runs by default. */
  w->text += "  <DefaultExperiment";
  w->number("startTime", 0.0);
  w->number("stopTime", 600 * kSamplePeriod);
  w->number("stepSize", kSamplePeriod);
  w->text += "/>\n";

  if (!write_variables(w)) return false;
  w->text += "</fmiModelDescription>\n";
  return w->error.empty();
}

/* 64-bit FNV-1a over the text, forwards or backwards. */
uint64_t digest(const std::string &text, bool backwards) {
  uint64_t h = 0xcbf29ce484222325ULL;
  const size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    h ^= (unsigned char)text[backwards ? n - 1 - i : i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

/* The GUID of a description body: 128 bits of digest in the layout of a
   UUID of the custom version (8), in braces. */
std::string guid_of(const std::string &body) {
  uint64_t hi = digest(body, false);
  uint64_t lo = digest(body, true);
  hi = (hi & ~0xf000ULL) | 0x8000ULL;             /* version 8 */
  lo = (lo & ~(0xc0ULL << 56)) | (0x80ULL << 56); /* variant 10 */
  char buf[64];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%04x-%012llx}", (unsigned)(hi >> 32),
                (unsigned)((hi >> 16) & 0xffff), (unsigned)(hi & 0xffff), (unsigned)(lo >> 48),
                (unsigned long long)(lo & 0xffffffffffffULL));
  return buf;
}

bool write_file(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fmu_describe <modelDescription.xml> <guid header>\n");
    return 2;
  }
  Writer body;
  if (!write_body(&body)) {
    std::fprintf(stderr, "fmu_describe: %s\n", body.error.c_str());
    return 1;
  }
  const std::string guid = guid_of(body.text);
  Writer head;
  head.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription";
  head.text += " fmiVersion=\"2.0\"";
  head.attribute("modelName", kModelIdentifier);
  head.attribute("guid", guid);
  const std::string header =
      "/* Written by fmu_describe with modelDescription.xml: the GUID of its variables. */\n"
      "#define TALUVO_FMU_GUID \"" +
      guid + "\"\n";
  if (!write_file(argv[1], head.text + body.text) || !write_file(argv[2], header)) {
    std::fprintf(stderr, "fmu_describe: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
