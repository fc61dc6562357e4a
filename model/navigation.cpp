/* Navigation from motion capture: the two tracked bodies' poses in metres
   and radians, their body-frame velocities from numeric derivatives, the
   navigation source switch between motion capture and the simulator, and
   the stream's status channels. Runs in every evaluation.

   Both bodies go through the same chain, written once and applied to
   each body's blocks: each axis's channel selector and unit conversion,
   then the rotation of the attitude, the numeric derivative of the pose
   and the body-frame velocities. */
#include <cmath>
#include <utility>

#include "blocks.h"
#include "taluvo_components.h"

namespace {

/* One axis of a tracked body: the channel selector "QTM In<n>" (a gain on
   its motion-capture channel) and the unit conversion after it ("mm2m x",
   "d2r roll"). */
struct Axis {
  int channel;
  Taluvo_ParamRef select_gain;
  Taluvo_SignalRef selected;
  Taluvo_ParamRef unit_gain;
  Taluvo_SignalRef value;
};

enum { X, Y, Z, ROLL, PITCH, YAW, NUM_AXES };

/* The blocks of one tracked body. The rotation ("Euler angles to inverse
   rotation matrix") keeps the sines, the cosines and the nine elements in
   the block's order R11, R21, R31, R12, R22, R32, R13, R23, R33 (the
   column-major 3x3 A). */
struct TrackedBody {
  Axis axis[NUM_AXES];
  Taluvo_VectorRef<3> sintheta, costheta;
  Taluvo_SignalRef R11, R21, R31, R12, R22, R32, R13, R23, R33;
  Taluvo_VectorRef<9> A;
  Taluvo_DerivativeWork<6> D_Work_Taluvo::*derivative_work; /* of the pose */
  Taluvo_VectorRef<6> derivative;
  Taluvo_ParamVectorRef<9> coupling; /* the off-diagonal blocks of the velocity matrix */
  Taluvo_VectorRef<36> matrix;       /* [[A, C], [C, A]] */
  Taluvo_VectorRef<6> velocity;
};

/* The vessel (body 1). */
constexpr TrackedBody kVessel = {
    .axis = {{2, P_(QTMIn3_Gain), B_(QTMIn3), P_(mm2mx_Gain), B_(mm2mx)},
             {3, P_(QTMIn4_Gain), B_(QTMIn4), P_(mm2my_Gain), B_(mm2my)},
             {4, P_(QTMIn5_Gain), B_(QTMIn5), P_(mm2mz_Gain), B_(mm2mz)},
             {7, P_(QTMIn8_Gain), B_(QTMIn8), P_(d2rroll_Gain), B_(d2rroll)},
             {6, P_(QTMIn7_Gain), B_(QTMIn7), P_(d2rpitch_Gain), B_(d2rpitch)},
             {5, P_(QTMIn6_Gain), B_(QTMIn6), P_(d2ryaw_Gain), B_(d2ryaw)}},
    .sintheta = B_(sintheta),
    .costheta = B_(costheta),
    .R11 = B_(R11),
    .R21 = B_(R21),
    .R31 = B_(R31),
    .R12 = B_(R12),
    .R22 = B_(R22),
    .R32 = B_(R32),
    .R13 = B_(R13),
    .R23 = B_(R23),
    .R33 = B_(R33),
    .A = B_(Reshape9x13x3),
    .derivative_work = W_(Derivative_RWORK),
    .derivative = B_(Derivative),
    .coupling = P_(Constant1_Value),
    .matrix = B_(MatrixConcatenate2),
    .velocity = B_(Product),
};

/* The towed body (body 2). */
constexpr TrackedBody kTowedBody = {
    .axis = {{9, P_(QTMIn10_Gain), B_(QTMIn10), P_(mm2mx1_Gain), B_(mm2mx1)},
             {10, P_(QTMIn11_Gain), B_(QTMIn11), P_(mm2my1_Gain), B_(mm2my1)},
             {11, P_(QTMIn12_Gain), B_(QTMIn12), P_(mm2mz1_Gain), B_(mm2mz1)},
             {14, P_(QTMIn15_Gain), B_(QTMIn15), P_(d2rroll1_Gain), B_(d2rroll1)},
             {13, P_(QTMIn14_Gain), B_(QTMIn14), P_(d2rpitch1_Gain), B_(d2rpitch1)},
             {12, P_(QTMIn13_Gain), B_(QTMIn13), P_(d2ryaw1_Gain), B_(d2ryaw1)}},
    .sintheta = B_(sintheta_n),
    .costheta = B_(costheta_l),
    .R11 = B_(R11_j),
    .R21 = B_(R21_a),
    .R31 = B_(R31_f),
    .R12 = B_(R12_e),
    .R22 = B_(R22_e),
    .R32 = B_(R32_p),
    .R13 = B_(R13_j),
    .R23 = B_(R23_h),
    .R33 = B_(R33_j),
    .A = B_(Reshape9x13x3_m),
    .derivative_work = W_(Derivative1_RWORK),
    .derivative = B_(Derivative1),
    .coupling = P_(Constant2_Value),
    .matrix = B_(MatrixConcatenate5),
    .velocity = B_(Product1_l),
};

/* The functions of the chain take the body as a template argument, and
   an axis by its index: every member they name is then a constant where
   the chain is compiled, and each body's chain costs what a chain written
   out for it would. */

/* The channel of one axis of a body, selected and converted. */
template <const TrackedBody &body, int k> void decode_axis(const Taluvo_Context &c) {
  constexpr Axis a = body.axis[k];
  c.B.*a.selected = c.P.*a.select_gain * c.B.QTMIn[a.channel];
  c.B.*a.value = c.P.*a.unit_gain * c.B.*a.selected;
}

template <const TrackedBody &body, int... k> void decode_axes(const Taluvo_Context &c) {
  (decode_axis<body, k>(c), ...);
}

/* The pose of a body: x, y, z, roll, pitch, yaw. */
template <const TrackedBody &body, int... k>
void pose_of(const BlockIO_Taluvo &B, real_T pose[NUM_AXES], std::integer_sequence<int, k...>) {
  ((pose[k] = B.*body.axis[k].value), ...);
}

template <const TrackedBody &body> void pose_of(const BlockIO_Taluvo &B, real_T pose[NUM_AXES]) {
  pose_of<body>(B, pose, std::make_integer_sequence<int, NUM_AXES>{});
}

/* The transpose of the body-to-earth rotation for the order yaw, pitch,
   roll. */
template <const TrackedBody &body> void inverse_rotation(BlockIO_Taluvo &B) {
  real_T *sintheta = B.*body.sintheta;
  real_T *costheta = B.*body.costheta;
  const real_T phi = B.*body.axis[ROLL].value;
  const real_T theta = B.*body.axis[PITCH].value;
  const real_T psi = B.*body.axis[YAW].value;
  sintheta[0] = std::sin(phi);
  sintheta[1] = std::sin(theta);
  sintheta[2] = std::sin(psi);
  costheta[0] = std::cos(phi);
  costheta[1] = std::cos(theta);
  costheta[2] = std::cos(psi);
  const real_T sphi = sintheta[0], sth = sintheta[1], spsi = sintheta[2];
  const real_T cphi = costheta[0], cth = costheta[1], cpsi = costheta[2];
  B.*body.R11 = cth * cpsi;
  B.*body.R21 = sphi * sth * cpsi + (-cphi) * spsi;
  B.*body.R31 = cphi * sth * cpsi + sphi * spsi;
  B.*body.R12 = cth * spsi;
  B.*body.R22 = sphi * sth * spsi + cphi * cpsi;
  B.*body.R32 = cphi * sth * spsi + (-sphi) * cpsi;
  B.*body.R13 = -sth;
  B.*body.R23 = sphi * cth;
  B.*body.R33 = cphi * cth;
  const real_T elems[9] = {B.*body.R11, B.*body.R21, B.*body.R31, B.*body.R12, B.*body.R22,
                           B.*body.R32, B.*body.R13, B.*body.R23, B.*body.R33};
  real_T *A = B.*body.A;
  for (int i = 0; i < 9; i++) A[i] = elems[i];
}

/* The body-frame velocities: the 6x6 block matrix [[A, C], [C, A]]
   (column-major) times the numeric derivative of the pose. */
template <const TrackedBody &body> void body_velocities(const Taluvo_Context &c) {
  BlockIO_Taluvo &B = c.B;
  const real_T *A = B.*body.A;
  const real_T *C = c.P.*body.coupling;
  real_T *M = B.*body.matrix;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      M[i + 6 * j] = A[i + 3 * j];
      M[(i + 3) + 6 * j] = C[i + 3 * j];
      M[i + 6 * (j + 3)] = C[i + 3 * j];
      M[(i + 3) + 6 * (j + 3)] = A[i + 3 * j];
    }
  }
  taluvo_matvec(M, 6, 6, B.*body.derivative, B.*body.velocity);
}

/* The motion of a body from its pose: rotation, numeric derivative and
   body-frame velocities. */
template <const TrackedBody &body> void body_motion(const Taluvo_Context &c) {
  inverse_rotation<body>(c.B);
  real_T pose[NUM_AXES];
  pose_of<body>(c.B, pose);
  taluvo_derivative_output(c.W.*body.derivative_work, pose, c.t, c.B.*body.derivative);
  body_velocities<body>(c);
}

/* The pose and its time, the sample the next step's velocity is
   differenced against. */
template <const TrackedBody &body> void store_pose(const Taluvo_Context &c) {
  real_T pose[NUM_AXES];
  pose_of<body>(c.B, pose);
  taluvo_derivative_store(c.W.*body.derivative_work, pose, c.t);
}

}  // namespace

/* The vessel: position in metres and attitude in radians from the
   motion-capture input. */
void Taluvo_vessel_pose_output(const Taluvo_Context &c) {
  decode_axes<kVessel, X, Y, Z, ROLL, PITCH, YAW>(c);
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

  body_motion<kVessel>(c);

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

/* The towed body: its position and heading in the basin, eta_i. */
void Taluvo_towed_body_pose_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  decode_axes<kTowedBody, X, Y, YAW>(c);
  B.eta_i_surge = P.eta_i_surge_Gain * B.mm2mx1;
  B.eta_i_sway = P.eta_i_sway_Gain * B.mm2my1;
  B.eta_i_yaw = P.eta_i_yaw_Gain * B.d2ryaw1;
}

/* The rest of the towed body: its other axes, rotation and body-frame
   velocities; the stream's frame-rate, error and residual channels. */
void Taluvo_towed_body_output(const Taluvo_Context &c) {
  const Parameters_Taluvo &P = c.P;
  BlockIO_Taluvo &B = c.B;
  decode_axes<kTowedBody, Z, ROLL, PITCH>(c);
  body_motion<kTowedBody>(c);

  const real_T *q = B.QTMIn;
  B.QTMIn1FPS = P.QTMIn1FPS_Gain * q[0];
  B.QTMIn16Residual = P.QTMIn16Residual_Gain * q[15];
  B.QTMIn2Error = P.QTMIn2Error_Gain * q[1];
  B.QTMIn9Residual = P.QTMIn9Residual_Gain * q[8];

  B.nu_i_surge = P.nu_i_surge_Gain * B.Product1_l[0];
  B.nu_i_sway = P.nu_i_sway_Gain * B.Product1_l[1];
  B.nu_i_yaw = P.nu_i_yaw_Gain * B.Product1_l[5];
}

void Taluvo_vessel_pose_update(const Taluvo_Context &c) { store_pose<kVessel>(c); }

void Taluvo_towed_body_update(const Taluvo_Context &c) { store_pose<kTowedBody>(c); }

/* No sample of either body yet: both velocities start at 0. */
void Taluvo_navigation_initialize(const Taluvo_Context &c) {
  for (const TrackedBody *body : {&kVessel, &kTowedBody}) {
    (c.W.*body->derivative_work).TimeStampA = rtInf;
    (c.W.*body->derivative_work).TimeStampB = rtInf;
  }
}
