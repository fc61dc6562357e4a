/*
 * Loads a unit's shared library, looks up its FMI functions, records what its logger says and
 * supplies the unit's path and description. Load and lookup failures collect as text in the
 * Library rather than being thrown. The logger finds its Logbook through the component environment
 * set by callbacks(), so that book must outlive every instance using it. TALUVO_TEST_CROSS selects
 * whether the description comes from compiled-in tables or an unpacked archive.
 */
#include "fmu_import.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(TALUVO_TEST_CROSS)
#include "fmu_description.h"
#include "taluvo_fmu_guid.h"
#else
#include "fmu_archive.h"
#endif

namespace fmu_test {

Library::Library(const std::string &path) {
#if defined(_WIN32)
  handle_ = (void *)LoadLibraryA(native_path(path).c_str());
  if (handle_ == nullptr) {
    error_ = "cannot load " + path + ": error " + std::to_string(GetLastError());
    return;
  }
#else
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // unit's symbols out of later lookups by other libraries.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = "cannot load " + path + ": " + dlerror();
    return;
  }
#endif
// Each name supplies both the pointer type, from its declaration, and the lookup string. Missing
// names accumulate: two give "fmi2Reset is not exported, fmi2GetReal is not exported".
#define FMU_TEST_LOOKUP(name)                                     \
  fmi_.name = reinterpret_cast<decltype(&::name)>(symbol(#name)); \
  if (fmi_.name == nullptr)                                       \
    error_ += std::string(error_.empty() ? "" : ", ") + #name " is not exported";
  FMU_TEST_FUNCTIONS(FMU_TEST_LOOKUP)
#undef FMU_TEST_LOOKUP
}

// Pointers obtained from fmi() or symbol() dangle once the library is unloaded.
Library::~Library() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary((HMODULE)handle_);
#else
  dlclose(handle_);
#endif
}

void *Library::symbol(const char *name) const {
  if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
  return (void *)GetProcAddress((HMODULE)handle_, name);
#else
  return dlsym(handle_, name);
#endif
}

std::vector<Message> Logbook::take() {
  std::vector<Message> taken;
  // Swapping with an empty vector also clears the book, so a message is handed out once.
  taken.swap(messages);
  return taken;
}

extern "C" void record_message(fmi2ComponentEnvironment environment, fmi2String instance,
                               fmi2Status status, fmi2String category, fmi2String message, ...) {
  Message m;
  m.environment = environment;
  // Kept for comparing addresses; the text is copied separately because the unit owns this memory.
  m.instance_pointer = instance;
  m.instance = instance != nullptr ? instance : "(null)";
  m.status = status;
  m.category = category != nullptr ? category : "(null)";
  m.format = message != nullptr ? message : "(null)";
  if (message != nullptr) {
    va_list args;
    va_start(args, message);
    char buf[4096];
    // Longer text is cut to 4095 characters plus the terminator. A null message leaves the text
    // empty, while the format reads "(null)".
    std::vsnprintf(buf, sizeof buf, message, args);
    va_end(args);
    m.text = buf;
  }
  /* A foreign environment is noted as one (and not written through). */
  Logbook *book = static_cast<Logbook *>(environment);
  if (book != nullptr) book->messages.push_back(m);
}

fmi2CallbackFunctions callbacks(Logbook *book) {
  // Value initialization leaves the memory and step-finished callbacks null.
  fmi2CallbackFunctions f{};
  f.logger = record_message;
  f.componentEnvironment = book;
  return f;
}

const ScalarVariable &Description::at(const std::string &name) const {
  const auto it = by_name.find(name);
  if (it == by_name.end()) throw std::out_of_range("no variable " + name + " in the description");
  return variables[it->second];
}

std::vector<fmi2ValueReference> Description::of_causality(const std::string &causality) const {
  std::vector<fmi2ValueReference> vrs;
  for (const ScalarVariable &v : variables) {
    if (v.causality == causality) vrs.push_back(v.vr);
  }
  return vrs;
}

std::string native_path(const std::string &path) {
#if defined(_WIN32)
  // "/tmp/a" becomes "Z:/tmp/a"; relative paths pass unchanged.
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

#if defined(TALUVO_TEST_CROSS)

/* The unit's own list of variables, as its description declares them. */
Unit unit_of_this_build(const std::string &dir) {
  (void)dir;
  using namespace taluvo_fmu;
  Unit u;
  u.library_path = TALUVO_TEST_FMU_BINARY;
  Description &d = u.description;
  d.guid = TALUVO_FMU_GUID;
  d.model_identifier = kModelIdentifier;
  for (const LogCategory &c : kLogCategories) d.categories.push_back(c.name);
  for (int vr = 0; vr < kNumVariables; vr++) {
    const Variable &v = kVariables[(size_t)vr];
    ScalarVariable s;
    s.name = name_of(v);
    s.vr = (fmi2ValueReference)vr;
    s.type = v.kind == Kind::kLogDirectory ? "String" : "Real";
    s.causality = roles_of(v.kind).causality;
    s.variability = roles_of(v.kind).variability;
    // The size before the push is the new variable's index: 0 for the first.
    d.by_name[s.name] = d.variables.size();
    d.variables.push_back(s);
  }
  return u;
}

#else

Unit unit_of_this_build(const std::string &dir) {
  Unit u;
  const std::string err = unpack(archive_path(), dir);
  EXPECT_EQ(err, "");
  XmlDoc doc(dir + "/modelDescription.xml");
  EXPECT_NE(doc.doc, nullptr) << "no description in " << archive_path();
  // The expectations above don't end the function, so a failed parse returns an empty unit.
  if (doc.doc == nullptr) return u;
  u.description = read_description(doc);
  // Needs the description read first, since the model identifier names the library file.
  u.library_path =
      dir + "/binaries/" TALUVO_TEST_FMU_PLATFORM "/" + u.description.model_identifier + ".so";
  return u;
}

#endif

}  // namespace fmu_test
