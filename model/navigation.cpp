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

/* The vessel (body 1): position in metres and attitude in radians from
   the motion-capture input. */
void Taluvo_vessel_pose_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const real_T *q = B.QTMIn;
  B.QTMIn3 = P.QTMIn3_Gain * q[2];
  B.mm2mx = P.mm2mx_Gain * B.QTMIn3;
  B.QTMIn4 = P.QTMIn4_Gain * q[3];
  B.mm2my = P.mm2my_Gain * B.QTMIn4;
  B.QTMIn5 = P.QTMIn5_Gain * q[4];
  B.mm2mz = P.mm2mz_Gain * B.QTMIn5;
  B.QTMIn8 = P.QTMIn8_Gain * q[7];
  B.d2rroll = P.d2rroll_Gain * B.QTMIn8;
  B.QTMIn7 = P.QTMIn7_Gain * q[6];
  B.d2rpitch = P.d2rpitch_Gain * B.QTMIn7;
  B.QTMIn6 = P.QTMIn6_Gain * q[5];
  B.d2ryaw = P.d2ryaw_Gain * B.QTMIn6;
}

/* The navigation output eta and nu: the vessel's pose and body-frame
   velocity from motion capture or from the simulator. */
void Taluvo_navigation_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  /* "Eta Switch": motion capture for selector 0, else the simulator */
  const bool mocap = taluvo_switch_case(P.ControllerInputSelector_Value) == 0;
  if (mocap) {
    B.EtaSwitch[0] = B.mm2mx;
    B.EtaSwitch[1] = B.mm2my;
    B.EtaSwitch[2] = B.d2ryaw;
  } else {
    B.EtaSwitch[0] = B.eta_surge_hil;
    B.EtaSwitch[1] = B.eta_sway_hil;
    B.EtaSwitch[2] = B.eta_yaw_hil;
  }
  B.eta_surge = P.eta_surge_Gain * B.EtaSwitch[0];
  B.eta_sway = P.eta_sway_Gain * B.EtaSwitch[1];
  B.eta_yaw = P.eta_yaw_Gain * B.EtaSwitch[2];

  inverse_rotation({B.sintheta, B.costheta, &B.R11, &B.R21, &B.R31, &B.R12, &B.R22, &B.R32, &B.R13,
                    &B.R23, &B.R33, B.Reshape9x13x3},
                   B.d2rroll, B.d2rpitch, B.d2ryaw);

  const real_T pose[6] = {B.mm2mx, B.mm2my, B.mm2mz, B.d2rroll, B.d2rpitch, B.d2ryaw};
  taluvo_derivative_output(c.W.Derivative_RWORK, pose, c.t, B.Derivative);
  body_velocities(B.MatrixConcatenate2, B.Reshape9x13x3, P.Constant1_Value, B.Derivative,
                  B.Product);

  /* "Nu Switch" (reads the selector again: a parameter is read at each use) */
  if (taluvo_switch_case(P.ControllerInputSelector_Value) == 0) {
    B.NuSwitch[0] = B.Product[0];
    B.NuSwitch[1] = B.Product[1];
    B.NuSwitch[2] = B.Product[5];
  } else {
    B.NuSwitch[0] = B.nu_surge_hil;
    B.NuSwitch[1] = B.nu_sway_hil;
    B.NuSwitch[2] = B.nu_yaw_hil;
  }
  B.nu_surge = P.nu_surge_Gain * B.NuSwitch[0];
  B.nu_sway = P.nu_sway_Gain * B.NuSwitch[1];
  B.nu_yaw = P.nu_yaw_Gain * B.NuSwitch[2];
}

/* The towed body (body 2): its position and heading in the basin, eta_i. */
void Taluvo_towed_body_pose_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const real_T *q = B.QTMIn;
  B.QTMIn10 = P.QTMIn10_Gain * q[9];
  B.mm2mx1 = P.mm2mx1_Gain * B.QTMIn10;
  B.eta_i_surge = P.eta_i_surge_Gain * B.mm2mx1;
  B.QTMIn11 = P.QTMIn11_Gain * q[10];
  B.mm2my1 = P.mm2my1_Gain * B.QTMIn11;
  B.eta_i_sway = P.eta_i_sway_Gain * B.mm2my1;
  B.QTMIn13 = P.QTMIn13_Gain * q[12];
  B.d2ryaw1 = P.d2ryaw1_Gain * B.QTMIn13;
  B.eta_i_yaw = P.eta_i_yaw_Gain * B.d2ryaw1;
}

/* The rest of the towed body: its other channels, rotation and body-frame
   velocities; the stream's frame-rate, error and residual channels. */
void Taluvo_towed_body_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  const real_T *q = B.QTMIn;
  B.QTMIn12 = P.QTMIn12_Gain * q[11];
  B.mm2mz1 = P.mm2mz1_Gain * B.QTMIn12;
  B.QTMIn15 = P.QTMIn15_Gain * q[14];
  B.d2rroll1 = P.d2rroll1_Gain * B.QTMIn15;
  B.QTMIn14 = P.QTMIn14_Gain * q[13];
  B.d2rpitch1 = P.d2rpitch1_Gain * B.QTMIn14;

  const real_T pose[6] = {B.mm2mx1, B.mm2my1, B.mm2mz1, B.d2rroll1, B.d2rpitch1, B.d2ryaw1};
  taluvo_derivative_output(c.W.Derivative1_RWORK, pose, c.t, B.Derivative1);

  inverse_rotation({B.sintheta_n, B.costheta_l, &B.R11_j, &B.R21_a, &B.R31_f, &B.R12_e, &B.R22_e,
                    &B.R32_p, &B.R13_j, &B.R23_h, &B.R33_j, B.Reshape9x13x3_m},
                   B.d2rroll1, B.d2rpitch1, B.d2ryaw1);
  body_velocities(B.MatrixConcatenate5, B.Reshape9x13x3_m, P.Constant2_Value, B.Derivative1,
                  B.Product1_l);

  B.QTMIn1FPS = P.QTMIn1FPS_Gain * q[0];
  B.QTMIn16Residual = P.QTMIn16Residual_Gain * q[15];
  B.QTMIn2Error = P.QTMIn2Error_Gain * q[1];
  B.QTMIn9Residual = P.QTMIn9Residual_Gain * q[8];

  B.nu_i_surge = P.nu_i_surge_Gain * B.Product1_l[0];
  B.nu_i_sway = P.nu_i_sway_Gain * B.Product1_l[1];
  B.nu_i_yaw = P.nu_i_yaw_Gain * B.Product1_l[5];
}

/* The vessel's pose and its time, the sample the next step's velocity is
   differenced against. */
void Taluvo_vessel_pose_update(const Taluvo_Context &c) {
  const BlockIO_Taluvo &B = c.B;
  const real_T pose[6] = {B.mm2mx, B.mm2my, B.mm2mz, B.d2rroll, B.d2rpitch, B.d2ryaw};
  taluvo_derivative_store(c.W.Derivative_RWORK, pose, c.t);
}

/* The same sample of the towed body. */
void Taluvo_towed_body_update(const Taluvo_Context &c) {
  const BlockIO_Taluvo &B = c.B;
  const real_T pose[6] = {B.mm2mx1, B.mm2my1, B.mm2mz1, B.d2rroll1, B.d2rpitch1, B.d2ryaw1};
  taluvo_derivative_store(c.W.Derivative1_RWORK, pose, c.t);
}

/* No sample of either body yet: both velocities start at 0. */
void Taluvo_navigation_initialize(const Taluvo_Context &c) {
  c.W.Derivative_RWORK.TimeStampA = rtInf;
  c.W.Derivative_RWORK.TimeStampB = rtInf;
  c.W.Derivative1_RWORK.TimeStampA = rtInf;
  c.W.Derivative1_RWORK.TimeStampB = rtInf;
}
