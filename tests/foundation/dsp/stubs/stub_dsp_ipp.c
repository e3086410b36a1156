/* A stand-in for DSP_IPP.so that the binding tests build in several variants
 * (one folder each, every file named DSP_IPP.so):
 *   complete      every listed export, doing nothing;
 *   missing_one   every export but ippsSum_32f (the build maps that name to a
 *                 local function, so it is not exported);
 *   dirty_fp      complete, but its start-up and its control entry points
 *                 leave MXCSR at 0x5F80 (round up, no flush-to-zero) and the
 *                 x87 control word at single precision, round toward zero,
 *                 with a pending exception;
 *   decoy         complete; only ever placed on LD_LIBRARY_PATH.
 * Only the two control entry points are ever called, so only they carry
 * their real signatures. */
#define DSP_IPP_NO_PROTOTYPES
#include "dsp_ipp.h"

#include <xmmintrin.h>

#ifdef STUB_OMITS_ONE
static int stub_omitted_entry(void) __attribute__((unused));
#endif

/* The control entry points get real bodies below; in the list they turn
   into unused local functions. */
#define ippSetFlushToZero stub_listed_flush_to_zero
#define ippSetDenormAreZeros stub_listed_denorm_are_zeros
static int stub_listed_flush_to_zero(void) __attribute__((unused));
static int stub_listed_denorm_are_zeros(void) __attribute__((unused));

#define STUB_ENTRY(name) \
  int name(void) { return 0; }
DSP_IPP_SIGNAL_ENTRY_POINTS(STUB_ENTRY)
DSP_IPP_IMAGE_ENTRY_POINTS(STUB_ENTRY)

#undef ippSetFlushToZero
#undef ippSetDenormAreZeros

#ifdef STUB_DIRTY_FP
static void stub_dirty_fp_state(void) {
  unsigned short cw = 0x0C7F; /* round toward zero, single precision */
  _mm_setcsr(0x5F80);
  __asm__ volatile("fldcw %0" : : "m"(cw));
  /* A pending x87 exception: the square root of -1, the exception masked. */
  __asm__ volatile("fld1\n\tfchs\n\tfsqrt\n\tfstp %st(0)");
}

__attribute__((constructor)) static void stub_start(void) { stub_dirty_fp_state(); }
#endif

int ippSetFlushToZero(int value, unsigned int* pUMask) {
  (void)value;
  (void)pUMask;
#ifdef STUB_DIRTY_FP
  stub_dirty_fp_state();
#endif
  return 0;
}

int ippSetDenormAreZeros(int value) {
  (void)value;
#ifdef STUB_DIRTY_FP
  stub_dirty_fp_state();
#endif
  return 0;
}
