/*
 * Gives a test its own parameter copy from Taluvo_P, so changing P leaves the global defaults
 * alone, and zeroes B, W, X and D.
 */
#include "component_records.h"

#include <cstring>

#include "rt_nonfinite.h"
#include "taluvo.h"

namespace taluvo_test {

ComponentRecords::ComponentRecords() {
  rt_InitInfAndNaN(sizeof(real_T));
  std::memcpy(&P, &Taluvo_P, sizeof P);
  std::memset(&B, 0, sizeof B);
  std::memset(&W, 0, sizeof W);
  std::memset(&X, 0, sizeof X);
  std::memset(&D, 0, sizeof D);
  Z.Integrator_Reset_ZCE = Z.Integrator1_Reset_ZCE = Z.Integrator_Reset_ZCE_b = 3U;
}

}  // namespace taluvo_test
