/* Navigation from motion capture: the two tracked bodies' poses in metres
   and radians, their body-frame velocities from numeric derivatives, the
   navigation source switch between motion capture and the simulator, and
   the stream's status channels. Runs in every evaluation. */
#include <cmath>

#include "blocks.h"
#include "taluvo_components.h"

namespace {

/* "Euler angles to inverse rotation matrix": the transpose of the
   body-to-earth rotation for the order yaw, pitch, roll. Writes the sines,
   cosines and the nine elements in the block's order R11, R21, R31, R12,
   R22, R32, R13, R23, R33 (the column-major 3x3 A). */
struct InverseRotation {
  real_T *sintheta;
  real_T *costheta;
  real_T *R11, *R21, *R31, *R12, *R22, *R32, *R13, *R23, *R33;
  real_T *A; /* 3x3, column-major */
};

void inverse_rotation(const InverseRotation &r, real_T phi, real_T theta, real_T psi) {
  r.sintheta[0] = std::sin(phi);
  r.sintheta[1] = std::sin(theta);
  r.sintheta[2] = std::sin(psi);
  r.costheta[0] = std::cos(phi);
  r.costheta[1] = std::cos(theta);
  r.costheta[2] = std::cos(psi);
  const real_T sphi = r.sintheta[0], sth = r.sintheta[1], spsi = r.sintheta[2];
  const real_T cphi = r.costheta[0], cth = r.costheta[1], cpsi = r.costheta[2];
  *r.R11 = cth * cpsi;
  *r.R21 = sphi * sth * cpsi + (-cphi) * spsi;
  *r.R31 = cphi * sth * cpsi + sphi * spsi;
  *r.R12 = cth * spsi;
  *r.R22 = sphi * sth * spsi + cphi * cpsi;
  *r.R32 = cphi * sth * spsi + (-sphi) * cpsi;
  *r.R13 = -sth;
  *r.R23 = sphi * cth;
  *r.R33 = cphi * cth;
  const real_T elems[9] = {*r.R11, *r.R21, *r.R31, *r.R12, *r.R22, *r.R32, *r.R13, *r.R23, *r.R33};
  for (int i = 0; i < 9; i++) r.A[i] = elems[i];
}

/* The 6x6 block matrix [[A, C], [C, A]] (column-major) times a 6-vector. */
void body_velocities(real_T *M, const real_T *A, const real_T *C, const real_T *u, real_T *y) {
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      M[i + 6 * j] = A[i + 3 * j];
      M[(i + 3) + 6 * j] = C[i + 3 * j];
      M[i + 6 * (j + 3)] = C[i + 3 * j];
      M[(i + 3) + 6 * (j + 3)] = A[i + 3 * j];
    }
  }
  taluvo_matvec(M, 6, 6, u, y);
}

}  // namespace

void Taluvo_nav_body1_output(void) {
  const real_T *q = Taluvo_B.QTMIn;
  Taluvo_B.QTMIn3 = rtP.QTMIn3_Gain * q[2];
  Taluvo_B.mm2mx = rtP.mm2mx_Gain * Taluvo_B.QTMIn3;
  Taluvo_B.QTMIn4 = rtP.QTMIn4_Gain * q[3];
  Taluvo_B.mm2my = rtP.mm2my_Gain * Taluvo_B.QTMIn4;
  Taluvo_B.QTMIn5 = rtP.QTMIn5_Gain * q[4];
  Taluvo_B.mm2mz = rtP.mm2mz_Gain * Taluvo_B.QTMIn5;
  Taluvo_B.QTMIn8 = rtP.QTMIn8_Gain * q[7];
  Taluvo_B.d2rroll = rtP.d2rroll_Gain * Taluvo_B.QTMIn8;
  Taluvo_B.QTMIn7 = rtP.QTMIn7_Gain * q[6];
  Taluvo_B.d2rpitch = rtP.d2rpitch_Gain * Taluvo_B.QTMIn7;
  Taluvo_B.QTMIn6 = rtP.QTMIn6_Gain * q[5];
  Taluvo_B.d2ryaw = rtP.d2ryaw_Gain * Taluvo_B.QTMIn6;
}

void Taluvo_nav_switch_output(void) {
  /* "Eta Switch": motion capture for selector 0, else the simulator */
  const bool mocap = taluvo_switch_case(rtP.ControllerInputSelector_Value) == 0;
  if (mocap) {
    Taluvo_B.EtaSwitch[0] = Taluvo_B.mm2mx;
    Taluvo_B.EtaSwitch[1] = Taluvo_B.mm2my;
    Taluvo_B.EtaSwitch[2] = Taluvo_B.d2ryaw;
  } else {
    Taluvo_B.EtaSwitch[0] = Taluvo_B.eta_surge_hil;
    Taluvo_B.EtaSwitch[1] = Taluvo_B.eta_sway_hil;
    Taluvo_B.EtaSwitch[2] = Taluvo_B.eta_yaw_hil;
  }
  Taluvo_B.eta_surge = rtP.eta_surge_Gain * Taluvo_B.EtaSwitch[0];
  Taluvo_B.eta_sway = rtP.eta_sway_Gain * Taluvo_B.EtaSwitch[1];
  Taluvo_B.eta_yaw = rtP.eta_yaw_Gain * Taluvo_B.EtaSwitch[2];

  inverse_rotation({Taluvo_B.sintheta, Taluvo_B.costheta, &Taluvo_B.R11, &Taluvo_B.R21, &Taluvo_B.R31,
                    &Taluvo_B.R12, &Taluvo_B.R22, &Taluvo_B.R32, &Taluvo_B.R13, &Taluvo_B.R23, &Taluvo_B.R33,
                    Taluvo_B.Reshape9x13x3},
                   Taluvo_B.d2rroll, Taluvo_B.d2rpitch, Taluvo_B.d2ryaw);

  const real_T pose[6] = {Taluvo_B.mm2mx,   Taluvo_B.mm2my,    Taluvo_B.mm2mz,
                          Taluvo_B.d2rroll, Taluvo_B.d2rpitch, Taluvo_B.d2ryaw};
  taluvo_derivative_output(Taluvo_DWork.Derivative_RWORK, pose, Taluvo_M->Timing.t[0], Taluvo_B.Derivative);
  body_velocities(Taluvo_B.MatrixConcatenate2, Taluvo_B.Reshape9x13x3, rtP.Constant1_Value, Taluvo_B.Derivative,
                  Taluvo_B.Product);

  /* "Nu Switch" (re-reads the selector: a parameter is read at each use) */
  if (taluvo_switch_case(rtP.ControllerInputSelector_Value) == 0) {
    Taluvo_B.NuSwitch[0] = Taluvo_B.Product[0];
    Taluvo_B.NuSwitch[1] = Taluvo_B.Product[1];
    Taluvo_B.NuSwitch[2] = Taluvo_B.Product[5];
  } else {
    Taluvo_B.NuSwitch[0] = Taluvo_B.nu_surge_hil;
    Taluvo_B.NuSwitch[1] = Taluvo_B.nu_sway_hil;
    Taluvo_B.NuSwitch[2] = Taluvo_B.nu_yaw_hil;
  }
  Taluvo_B.nu_surge = rtP.nu_surge_Gain * Taluvo_B.NuSwitch[0];
  Taluvo_B.nu_sway = rtP.nu_sway_Gain * Taluvo_B.NuSwitch[1];
  Taluvo_B.nu_yaw = rtP.nu_yaw_Gain * Taluvo_B.NuSwitch[2];
}

void Taluvo_nav_body2_pose_output(void) {
  const real_T *q = Taluvo_B.QTMIn;
  Taluvo_B.QTMIn10 = rtP.QTMIn10_Gain * q[9];
  Taluvo_B.mm2mx1 = rtP.mm2mx1_Gain * Taluvo_B.QTMIn10;
  Taluvo_B.eta_i_surge = rtP.eta_i_surge_Gain * Taluvo_B.mm2mx1;
  Taluvo_B.QTMIn11 = rtP.QTMIn11_Gain * q[10];
  Taluvo_B.mm2my1 = rtP.mm2my1_Gain * Taluvo_B.QTMIn11;
  Taluvo_B.eta_i_sway = rtP.eta_i_sway_Gain * Taluvo_B.mm2my1;
  Taluvo_B.QTMIn13 = rtP.QTMIn13_Gain * q[12];
  Taluvo_B.d2ryaw1 = rtP.d2ryaw1_Gain * Taluvo_B.QTMIn13;
  Taluvo_B.eta_i_yaw = rtP.eta_i_yaw_Gain * Taluvo_B.d2ryaw1;
}

void Taluvo_nav_body2_output(void) {
  const real_T *q = Taluvo_B.QTMIn;
  Taluvo_B.QTMIn12 = rtP.QTMIn12_Gain * q[11];
  Taluvo_B.mm2mz1 = rtP.mm2mz1_Gain * Taluvo_B.QTMIn12;
  Taluvo_B.QTMIn15 = rtP.QTMIn15_Gain * q[14];
  Taluvo_B.d2rroll1 = rtP.d2rroll1_Gain * Taluvo_B.QTMIn15;
  Taluvo_B.QTMIn14 = rtP.QTMIn14_Gain * q[13];
  Taluvo_B.d2rpitch1 = rtP.d2rpitch1_Gain * Taluvo_B.QTMIn14;

  const real_T pose[6] = {Taluvo_B.mm2mx1,   Taluvo_B.mm2my1,    Taluvo_B.mm2mz1,
                          Taluvo_B.d2rroll1, Taluvo_B.d2rpitch1, Taluvo_B.d2ryaw1};
  taluvo_derivative_output(Taluvo_DWork.Derivative1_RWORK, pose, Taluvo_M->Timing.t[0], Taluvo_B.Derivative1);

  inverse_rotation({Taluvo_B.sintheta_n, Taluvo_B.costheta_l, &Taluvo_B.R11_j, &Taluvo_B.R21_a, &Taluvo_B.R31_f,
                    &Taluvo_B.R12_e, &Taluvo_B.R22_e, &Taluvo_B.R32_p, &Taluvo_B.R13_j, &Taluvo_B.R23_h,
                    &Taluvo_B.R33_j, Taluvo_B.Reshape9x13x3_m},
                   Taluvo_B.d2rroll1, Taluvo_B.d2rpitch1, Taluvo_B.d2ryaw1);
  body_velocities(Taluvo_B.MatrixConcatenate5, Taluvo_B.Reshape9x13x3_m, rtP.Constant2_Value, Taluvo_B.Derivative1,
                  Taluvo_B.Product1_l);

  Taluvo_B.QTMIn1FPS = rtP.QTMIn1FPS_Gain * q[0];
  Taluvo_B.QTMIn16Residual = rtP.QTMIn16Residual_Gain * q[15];
  Taluvo_B.QTMIn2Error = rtP.QTMIn2Error_Gain * q[1];
  Taluvo_B.QTMIn9Residual = rtP.QTMIn9Residual_Gain * q[8];

  Taluvo_B.nu_i_surge = rtP.nu_i_surge_Gain * Taluvo_B.Product1_l[0];
  Taluvo_B.nu_i_sway = rtP.nu_i_sway_Gain * Taluvo_B.Product1_l[1];
  Taluvo_B.nu_i_yaw = rtP.nu_i_yaw_Gain * Taluvo_B.Product1_l[5];
}

void Taluvo_nav_update_body1(void) {
  const real_T pose[6] = {Taluvo_B.mm2mx,   Taluvo_B.mm2my,    Taluvo_B.mm2mz,
                          Taluvo_B.d2rroll, Taluvo_B.d2rpitch, Taluvo_B.d2ryaw};
  taluvo_derivative_store(Taluvo_DWork.Derivative_RWORK, pose, Taluvo_M->Timing.t[0]);
}

void Taluvo_nav_update_body2(void) {
  const real_T pose[6] = {Taluvo_B.mm2mx1,   Taluvo_B.mm2my1,    Taluvo_B.mm2mz1,
                          Taluvo_B.d2rroll1, Taluvo_B.d2rpitch1, Taluvo_B.d2ryaw1};
  taluvo_derivative_store(Taluvo_DWork.Derivative1_RWORK, pose, Taluvo_M->Timing.t[0]);
}
