/* Test support for the tests of one component: a whole set of the model's
   records of the test's own, apart from the model's global instance, as
   the model's construction and a host's start leave them before the
   component's start actions: the parameters at their defaults, the block
   outputs, work areas, states and derivatives cleared, the zero-crossing
   memories at "no previous sign". A test sets what its component reads,
   hands the records over in a context of the evaluation it wants, and
   reads what the component wrote. */
#ifndef TALUVO_TEST_COMPONENT_RECORDS_H
#define TALUVO_TEST_COMPONENT_RECORDS_H

#include <atomic>
#include <memory>

#include "scenario.h"
#include "taluvo_components.h"

namespace taluvo_test {

struct ComponentRecords {
  Parameters_Taluvo P;
  BlockIO_Taluvo B;
  D_Work_Taluvo W;
  ContinuousStates_Taluvo X;
  PrevZCSigStates_Taluvo Z;
  StateDerivatives_Taluvo D;
  std::atomic<const char_T *> error{nullptr};

  ComponentRecords();
  ComponentRecords(const ComponentRecords &) = delete;
  ComponentRecords &operator=(const ComponentRecords &) = delete;

  /* An evaluation at model time t: major or an integrator stage, the 0.1 s
     rate's time t_sample (t by default), the model's first initial
     conditions done. */
  Taluvo_Context context(time_T t = 0.0, bool major = true) { return context(t, t, major); }
  Taluvo_Context context(time_T t, time_T t_sample, bool major, bool first_init = false) {
    return Taluvo_Context{P, B, W, X, Z, error, t, t_sample, major, first_init};
  }
};

/* The records are large: a test keeps them on the heap. */
inline std::unique_ptr<ComponentRecords> component_records() {
  return std::make_unique<ComponentRecords>();
}

/* Fixture of a component test: its own records, in a fresh working
   directory (for the logs a component may open). */
class ComponentTest : public ScenarioTest {
 protected:
  std::unique_ptr<ComponentRecords> own_ = component_records();
  ComponentRecords &r() { return *own_; }
};

}  // namespace taluvo_test

#endif
