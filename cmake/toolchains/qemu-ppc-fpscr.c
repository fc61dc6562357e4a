/* Preloaded into every program of the PowerPC build that runs under
   qemu-ppc (see powerpc-linux-gnu.cmake).

   The C library's mathematical functions switch the rounding mode with the
   POWER9 forms of "move from FPSCR" (mffsce, mffscrn, mffscrni, mffsl and
   the decimal ones). Processors before POWER9 ignore the extra field and
   execute them as a plain mffs; qemu's 32-bit processor models raise an
   illegal-instruction signal instead. This handler carries out those forms
   as the ISA defines them and goes on after the instruction, so that the
   programs compute what they compute on the hardware. Any other illegal
   instruction ends the program as before. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <ucontext.h>

enum { NIP = 32 };

static uint64_t fpr_bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

static double bits_fpr(uint64_t u) {
  double d;
  memcpy(&d, &u, sizeof d);
  return d;
}

static void on_sigill(int sig, siginfo_t *info, void *context) {
  (void)info;
  ucontext_t *uc = (ucontext_t *)context;
  mcontext_t *mc = uc->uc_mcontext.uc_regs;
  const uint32_t insn = *(const uint32_t *)mc->gregs[NIP];
  const unsigned primary = insn >> 26, xo = (insn >> 1) & 0x3FFu, rc = insn & 1u;
  const unsigned frt = (insn >> 21) & 31u, form = (insn >> 16) & 31u, frb = (insn >> 11) & 31u;
  uint32_t fpscr = (uint32_t)fpr_bits(mc->fpregs.fpscr);
  const uint32_t control = fpscr & 0xFFu; /* VE OE UE ZE XE NI RN */
  uint64_t result;

  if (primary != 63u || xo != 583u || rc != 0u) {
    signal(sig, SIG_DFL); /* not ours: fault again, without this handler */
    return;
  }
  switch (form) {
    case 0x01: /* mffsce: clear the exception enables */
      result = fpscr;
      fpscr &= ~0xF8u;
      break;
    case 0x14: /* mffscdrn, mffscdrni: decimal rounding (not in this FPSCR) */
    case 0x15: result = control; break;
    case 0x16: /* mffscrn: RN from FRB */
      result = control;
      fpscr = (fpscr & ~3u) | ((uint32_t)fpr_bits(mc->fpregs.fpregs[frb]) & 3u);
      break;
    case 0x17: /* mffscrni: RN from the immediate */
      result = control;
      fpscr = (fpscr & ~3u) | ((insn >> 11) & 3u);
      break;
    case 0x18: /* mffsl: control, FR, FI, FPRF */ result = fpscr & 0x0007F0FFu; break;
    default: signal(sig, SIG_DFL); return;
  }
  mc->fpregs.fpregs[frt] = bits_fpr(result);
  mc->fpregs.fpscr = bits_fpr(fpscr);
  mc->gregs[NIP] += 4;
}

__attribute__((constructor)) static void install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sigill;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGILL, &sa, NULL);
}
