/*
 * dsp_ipp.h: the public interface of DSP_IPP.so, our signal-processing
 * library. C11 and C++; every entry point uses the plain C calling convention.
 *
 * Each entry point is declared with DSP_IPP_ENTRY(result, name, parameters),
 * which gives
 *   - a function-pointer type  name_t  (for binding by name with dlsym), and
 *   - the prototype  name  (left out when DSP_IPP_NO_PROTOTYPES is defined
 *     before including, so a binding may declare variables of those names).
 * DSP_IPP_SIGNAL_ENTRY_POINTS(X) and DSP_IPP_IMAGE_ENTRY_POINTS(X) list the
 * exported names, X(name) each; the library exports exactly these and nothing
 * else.
 *
 * Rules common to every entry point unless its comment says otherwise:
 *   - the answer is ippStsNoErr (0) on success;
 *   - a length len <= 0 answers ippStsSizeErr and writes nothing;
 *   - a null pointer answers ippStsNullPtrErr and writes nothing;
 *   - _I forms work in place on pSrcDst;
 *   - where a constant goes with an in-place form or a fill, the value comes
 *     first (ippsMulC_32f_I(val, pSrcDst, len), ippsSet_32f(val, pDst, len));
 *   - _Sfs results are multiplied by 2^-scaleFactor, rounded to nearest with
 *     ties to even and saturated to the destination type;
 *   - _A11 / _A50 promise at least 11 / 50 correct bits;
 *   - nothing but ippsFFTInitAlloc_R_*, ippsFFTFree_R_* and the image entry
 *     points (ippi*) allocates memory or takes a lock; everything else may
 *     run on an audio thread. The image entry points serve the GUI thread.
 * Source and destination arrays of non-_I forms do not overlap unless a
 * comment allows it. Results do not depend on the alignment of the arrays.
 */
#ifndef DSP_IPP_H
#define DSP_IPP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ------------------------------------------------------------ */

typedef uint8_t  Ipp8u;
typedef int16_t  Ipp16s;
typedef uint16_t Ipp16u;
typedef int32_t  Ipp32s;
typedef int64_t  Ipp64s;
typedef float    Ipp32f;
typedef double   Ipp64f;
typedef struct { Ipp32f re; Ipp32f im; } Ipp32fc;

typedef int IppStatus;
typedef int IppHintAlgorithm;
typedef int IppRoundMode;

/* Image regions: a size, a rectangle (origin and size) and a point. */
typedef struct { int width; int height; } IppiSize;
typedef struct { int x; int y; int width; int height; } IppiRect;
typedef struct { int x; int y; } IppiPoint;

/* The compositing operations of ippiAlphaCompC_*: the plain forms take
   colours as they are, the Premul forms colours already multiplied by their
   alpha. */
typedef enum {
  ippAlphaOver, ippAlphaIn, ippAlphaOut, ippAlphaATop, ippAlphaXor, ippAlphaPlus,
  ippAlphaOverPremul, ippAlphaInPremul, ippAlphaOutPremul, ippAlphaATopPremul,
  ippAlphaXorPremul, ippAlphaPlusPremul
} IppiAlphaType;

/* Real FFT FFT set-ups: opaque, made by ippsFFTInitAlloc_R_*. */
typedef struct IppsFFTSpec_R_32f IppsFFTSpec_R_32f;
typedef struct IppsFFTSpec_R_64f IppsFFTSpec_R_64f;

/* ---- Constants -------------------------------------------------------- */

#define ippStsNoErr        0
#define ippStsSizeErr     (-6)
#define ippStsNullPtrErr  (-8)
#define ippStsMemAllocErr (-9)
#define ippStsFftOrderErr (-15)
#define ippStsFftFlagErr  (-16)
/* Answers of this library for arguments outside the documented ranges of
   ippsTone_Direct_32f and ippsConvert_32f32s_Sfs. */
#define ippStsToneMagnErr  (-46)
#define ippStsToneFreqErr  (-45)
#define ippStsTonePhaseErr (-44)
#define ippStsRoundModeNotSupportedErr (-213)
/* Image answers. */
#define ippStsStepErr          (-14)
#define ippStsInterpolationErr (-22)
#define ippStsResizeFactorErr  (-23)
#define ippStsMaskSizeErr      (-33)
#define ippStsAnchorErr        (-34)
#define ippStsAlphaTypeErr     (-50)
#define ippStsNumChannelsErr   (-53)
#define ippStsQuadErr          (-58)
/* Warnings (positive): the affine map moved the fourth destination corner;
   a region misses the image, so nothing was done. */
#define ippStsAffineQuadChanged 28
#define ippStsWrongIntersectROI 29

/* Interpolation codes of the resize and warp entry points. */
#define IPPI_INTER_NN     1
#define IPPI_INTER_LINEAR 2
#define IPPI_INTER_CUBIC  4

#define IPP_FFT_DIV_FWD_BY_N  1
#define IPP_FFT_DIV_INV_BY_N  2
#define IPP_FFT_DIV_BY_SQRTN  4
#define IPP_FFT_NODIV_BY_ANY  8

#define ippAlgHintNone     0
#define ippAlgHintFast     1
#define ippAlgHintAccurate 2

#define ippRndZero      0
#define ippRndNear      1
#define ippRndFinancial 2

/* ---- Declaration helpers ---------------------------------------------- */

#if defined(DSP_IPP_BUILDING)
#define DSP_IPP_API __attribute__((visibility("default")))
#else
#define DSP_IPP_API
#endif

#if defined(DSP_IPP_NO_PROTOTYPES)
#define DSP_IPP_ENTRY(result, name, params) typedef result(*name##_t) params;
#else
#define DSP_IPP_ENTRY(result, name, params) \
  typedef result(*name##_t) params;         \
  DSP_IPP_API result name params;
#endif

/* ---- Control (2) ------------------------------------------------------ */

/* value != 0 sets flush-to-zero in the calling thread's MXCSR (and masks the
   underflow exception, which flush-to-zero needs); value == 0 clears it.
   When pUMask is not null, setting stores the previous underflow mask
   (0 or 1) in *pUMask and clearing restores the underflow mask from it. */
DSP_IPP_ENTRY(IppStatus, ippSetFlushToZero, (int value, unsigned int* pUMask))
/* value != 0 sets denormals-are-zero in the calling thread's MXCSR, value == 0
   clears it; a processor without the mode is left unchanged (answer 0). */
DSP_IPP_ENTRY(IppStatus, ippSetDenormAreZeros, (int value))

/* ---- Copy, move, fill, reorder (21) ------------------------------------ */

/* pDst[i] = pSrc[i]; the regions do not overlap. */
DSP_IPP_ENTRY(IppStatus, ippsCopy_8u, (const Ipp8u* pSrc, Ipp8u* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsCopy_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsCopy_32s, (const Ipp32s* pSrc, Ipp32s* pDst, int len))
/* As Copy, but the regions may overlap in either direction. */
DSP_IPP_ENTRY(IppStatus, ippsMove_8u, (const Ipp8u* pSrc, Ipp8u* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsMove_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsMove_32s, (const Ipp32s* pSrc, Ipp32s* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsMove_64s, (const Ipp64s* pSrc, Ipp64s* pDst, int len))
/* pDst[i] = 0 (all bits clear). */
DSP_IPP_ENTRY(IppStatus, ippsZero_8u, (Ipp8u* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsZero_32f, (Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsZero_32s, (Ipp32s* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsZero_64s, (Ipp64s* pDst, int len))
/* pDst[i] = val. */
DSP_IPP_ENTRY(IppStatus, ippsSet_32s, (Ipp32s val, Ipp32s* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsSet_32f, (Ipp32f val, Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsSet_64f, (Ipp64f val, Ipp64f* pDst, int len))
/* pDst[i*nChannels + c] = pSrc[c][i] for i < len, c < nChannels. nChannels
   <= 0 answers ippStsSizeErr; a null channel pointer ippStsNullPtrErr. */
DSP_IPP_ENTRY(IppStatus, ippsInterleave_16s, (const Ipp16s** pSrc, int nChannels, int len, Ipp16s* pDst))
DSP_IPP_ENTRY(IppStatus, ippsInterleave_32f, (const Ipp32f** pSrc, int nChannels, int len, Ipp32f* pDst))
/* pDst[c][i] = pSrc[i*nChannels + c]: the reverse of Interleave. */
DSP_IPP_ENTRY(IppStatus, ippsDeinterleave_16s, (const Ipp16s* pSrc, int nChannels, int len, Ipp16s** pDst))
DSP_IPP_ENTRY(IppStatus, ippsDeinterleave_32f, (const Ipp32f* pSrc, int nChannels, int len, Ipp32f** pDst))
/* Reverses the order of the len elements (complex values move as pairs). */
DSP_IPP_ENTRY(IppStatus, ippsFlip_32f_I, (Ipp32f* pSrcDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsFlip_32fc_I, (Ipp32fc* pSrcDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsFlip_16u_I, (Ipp16u* pSrcDst, int len))

/* ---- Elementary functions (4) ------------------------------------------ */

/* pDst[i] = log10(pSrc[i]); log10(0) = -inf, negative values give NaN. */
DSP_IPP_ENTRY(IppStatus, ippsLog10_32f_A11, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = sqrt(pSrc[i]) (correctly rounded); negative values give NaN. */
DSP_IPP_ENTRY(IppStatus, ippsSqrt_32f_A11, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = sin(pSrc[i]). */
DSP_IPP_ENTRY(IppStatus, ippsSin_64f_A50, (const Ipp64f* pSrc, Ipp64f* pDst, int len))
/* pSrcDst[i] = exp(pSrcDst[i]); overflow gives +inf. */
DSP_IPP_ENTRY(IppStatus, ippsExp_32f_I, (Ipp32f* pSrcDst, int len))

/* ---- Conversions (6) --------------------------------------------------- */

/* pDst[i] = pSrc[i] * 2^-scaleFactor. */
DSP_IPP_ENTRY(IppStatus, ippsConvert_16s32f_Sfs, (const Ipp16s* pSrc, Ipp32f* pDst, int len, int scaleFactor))
DSP_IPP_ENTRY(IppStatus, ippsConvert_32s32f_Sfs, (const Ipp32s* pSrc, Ipp32f* pDst, int len, int scaleFactor))
/* pDst[i] = pSrc[i] * 2^-scaleFactor rounded to nearest even, saturated to
   -32768..32767; scaleFactor may be negative (a left shift). */
DSP_IPP_ENTRY(IppStatus, ippsConvert_32s16s_Sfs, (const Ipp32s* pSrc, Ipp16s* pDst, int len, int scaleFactor))
/* pDst[i] = pSrc[i]. */
DSP_IPP_ENTRY(IppStatus, ippsConvert_16s32s, (const Ipp16s* pSrc, Ipp32s* pDst, int len))
/* len packed 3-byte little-endian signed values, unscaled
   (FF FF 7F -> 8388607.0, 00 00 80 -> -8388608.0). */
DSP_IPP_ENTRY(IppStatus, ippsConvert_24s32f, (const Ipp8u* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = pSrc[i] * 2^-scaleFactor rounded by rndMode (ippRndZero toward
   zero, ippRndNear nearest even, ippRndFinancial half away from zero),
   saturated to the Ipp32s range; NaN gives 0. Another rndMode answers
   ippStsRoundModeNotSupportedErr. */
DSP_IPP_ENTRY(IppStatus, ippsConvert_32f32s_Sfs, (const Ipp32f* pSrc, Ipp32s* pDst, int len, IppRoundMode rndMode, int scaleFactor))

/* ---- Arithmetic (15) --------------------------------------------------- */

/* pDst[i] = pSrc1[i] + pSrc2[i]. */
DSP_IPP_ENTRY(IppStatus, ippsAdd_32f, (const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len))
/* pSrcDst[i] += pSrc[i]. */
DSP_IPP_ENTRY(IppStatus, ippsAdd_32f_I, (const Ipp32f* pSrc, Ipp32f* pSrcDst, int len))
/* pDst[i] = pSrc[i] + val. */
DSP_IPP_ENTRY(IppStatus, ippsAddC_32f, (const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len))
/* pSrcDst[i] += val. */
DSP_IPP_ENTRY(IppStatus, ippsAddC_32f_I, (Ipp32f val, Ipp32f* pSrcDst, int len))
/* pDst[i] = pSrc1[i] * pSrc2[i]. */
DSP_IPP_ENTRY(IppStatus, ippsMul_32f, (const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len))
/* pSrcDst[i] *= pSrc[i]. */
DSP_IPP_ENTRY(IppStatus, ippsMul_32f_I, (const Ipp32f* pSrc, Ipp32f* pSrcDst, int len))
/* pDst[i] = pSrc[i] * val. */
DSP_IPP_ENTRY(IppStatus, ippsMulC_32f, (const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len))
/* pSrcDst[i] *= val. */
DSP_IPP_ENTRY(IppStatus, ippsMulC_32f_I, (Ipp32f val, Ipp32f* pSrcDst, int len))
/* pDst[i] = pSrc1[i] * pSrc2[i], a real times a complex value. */
DSP_IPP_ENTRY(IppStatus, ippsMul_32f32fc, (const Ipp32f* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len))
/* pDst[i] = pSrc[i]^2. */
DSP_IPP_ENTRY(IppStatus, ippsSqr_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsSqr_32f_I, (Ipp32f* pSrcDst, int len))
/* pSrcDst[i] += pSrc[i] * val (a product, then a sum; no fused rounding). */
DSP_IPP_ENTRY(IppStatus, ippsAddProductC_32f, (const Ipp32f* pSrc, const Ipp32f val, Ipp32f* pSrcDst, int len))
/* pDst[i] = |pSrc[i]| (the sign bit cleared). */
DSP_IPP_ENTRY(IppStatus, ippsAbs_32f, (const Ipp32f* pSrc, Ipp32f* pDst, int len))
DSP_IPP_ENTRY(IppStatus, ippsAbs_32f_I, (Ipp32f* pSrcDst, int len))
/* The bin-by-bin complex product of two Pack spectra of len reals: R0 and,
   for even len, R(len/2) multiply as reals, every (Rk, Ik) pair as a complex
   value. pDst may be one of the sources. */
DSP_IPP_ENTRY(IppStatus, ippsMulPack_32f, (const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len))

/* ---- Complex (4) ------------------------------------------------------- */

/* pDst[i] = re^2 + im^2. */
DSP_IPP_ENTRY(IppStatus, ippsPowerSpectr_32fc, (const Ipp32fc* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = sqrt(re^2 + im^2), evaluated in double (no overflow). */
DSP_IPP_ENTRY(IppStatus, ippsMagnitude_32fc, (const Ipp32fc* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = atan2(im, re), in -pi..pi. */
DSP_IPP_ENTRY(IppStatus, ippsPhase_32fc, (const Ipp32fc* pSrc, Ipp32f* pDst, int len))
/* pDst[i] = {pSrcRe[i], pSrcIm[i]}; a null part reads as zeros (both null
   answers ippStsNullPtrErr), and pSrcRe and pSrcIm may be the same array. */
DSP_IPP_ENTRY(IppStatus, ippsRealToCplx_32f, (const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len))

/* ---- Statistics (6) ---------------------------------------------------- */

/* *pMax = the largest value; *pMin = the smallest (NaN values are skipped
   unless every value is NaN). */
DSP_IPP_ENTRY(IppStatus, ippsMax_32f, (const Ipp32f* pSrc, int len, Ipp32f* pMax))
DSP_IPP_ENTRY(IppStatus, ippsMax_16s, (const Ipp16s* pSrc, int len, Ipp16s* pMax))
DSP_IPP_ENTRY(IppStatus, ippsMin_16s, (const Ipp16s* pSrc, int len, Ipp16s* pMin))
DSP_IPP_ENTRY(IppStatus, ippsMinMax_32f, (const Ipp32f* pSrc, int len, Ipp32f* pMin, Ipp32f* pMax))
DSP_IPP_ENTRY(IppStatus, ippsMinMax_16s, (const Ipp16s* pSrc, int len, Ipp16s* pMin, Ipp16s* pMax))
/* *pSum = the sum of the len values, accumulated in double for every hint
   (ippAlgHintAccurate asks for it; the other hints get it too). */
DSP_IPP_ENTRY(IppStatus, ippsSum_32f, (const Ipp32f* pSrc, int len, Ipp32f* pSum, IppHintAlgorithm hint))

/* ---- Real FFT (14) ----------------------------------------------------- */
/*
 * N = 2^order, order 0..26. Forward X[k] = sum x[n] e^(-2 pi i k n / N),
 * inverse with e^(+2 pi i k n / N). flag: IPP_FFT_DIV_FWD_BY_N divides the
 * forward result by N, IPP_FFT_DIV_INV_BY_N the inverse, IPP_FFT_DIV_BY_SQRTN
 * both by sqrt(N), IPP_FFT_NODIV_BY_ANY neither; another flag answers
 * ippStsFftFlagErr, another order ippStsFftOrderErr. Hints 0..2 are accepted
 * and change nothing. Plans are made with the same planner settings on every
 * run, so the same input gives the same bits.
 *
 * Pack layout of the N reals of a spectrum: R0, R1, I1, R2, I2, ...,
 * R(N/2-1), I(N/2-1), R(N/2) (N = 1: R0; N = 2: R0, R1).
 *
 * Transforms on one FFT set-up may run on several threads at once. Work
 * memory comes from pBuffer (ippsFFTGetBufSize_R_* bytes, any alignment) or,
 * when pBuffer is null, from a small pool of work arrays in the
 * FFT set-up, claimed without a lock; when every pool array is in use
 * the call waits (yielding) until one is given back. Nothing is allocated.
 */

/* Makes an FFT set-up for (order, flag, hint) in *ppSpec (null on error).
   Answers ippStsMemAllocErr when memory runs out. Takes the planner lock. */
DSP_IPP_ENTRY(IppStatus, ippsFFTInitAlloc_R_32f, (IppsFFTSpec_R_32f** ppSpec, int order, int flag, IppHintAlgorithm hint))
DSP_IPP_ENTRY(IppStatus, ippsFFTInitAlloc_R_64f, (IppsFFTSpec_R_64f** ppSpec, int order, int flag, IppHintAlgorithm hint))
/* Frees an FFT set-up; no transform may be running on it. */
DSP_IPP_ENTRY(IppStatus, ippsFFTFree_R_32f, (IppsFFTSpec_R_32f* pSpec))
DSP_IPP_ENTRY(IppStatus, ippsFFTFree_R_64f, (IppsFFTSpec_R_64f* pSpec))
/* *pSize = the bytes a caller's work buffer needs (alignment slack included). */
DSP_IPP_ENTRY(IppStatus, ippsFFTGetBufSize_R_32f, (const IppsFFTSpec_R_32f* pSpec, int* pSize))
DSP_IPP_ENTRY(IppStatus, ippsFFTGetBufSize_R_64f, (const IppsFFTSpec_R_64f* pSpec, int* pSize))
/* Forward transform of N reals to a Pack spectrum; pDst may equal pSrc. */
DSP_IPP_ENTRY(IppStatus, ippsFFTFwd_RToPack_32f, (const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippsFFTFwd_RToPack_64f, (const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer))
/* Inverse transform of a Pack spectrum to N reals; pDst may equal pSrc. */
DSP_IPP_ENTRY(IppStatus, ippsFFTInv_PackToR_32f, (const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippsFFTInv_PackToR_64f, (const Ipp64f* pSrc, Ipp64f* pDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer))
/* The same in place. */
DSP_IPP_ENTRY(IppStatus, ippsFFTFwd_RToPack_32f_I, (Ipp32f* pSrcDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippsFFTFwd_RToPack_64f_I, (Ipp64f* pSrcDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippsFFTInv_PackToR_32f_I, (Ipp32f* pSrcDst, const IppsFFTSpec_R_32f* pSpec, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippsFFTInv_PackToR_64f_I, (Ipp64f* pSrcDst, const IppsFFTSpec_R_64f* pSpec, Ipp8u* pBuffer))

/* ---- Generators (5) ---------------------------------------------------- */

/* pDst[i] = offset + slope * i (evaluated in double). */
DSP_IPP_ENTRY(IppStatus, ippsVectorSlope_32f, (Ipp32f* pDst, int len, Ipp32f offset, Ipp32f slope))
DSP_IPP_ENTRY(IppStatus, ippsVectorSlope_64f, (Ipp64f* pDst, int len, Ipp64f offset, Ipp64f slope))
/* pDst[n] = magn * cos(2 pi rFreq n + *pPhase) (evaluated in double); then
   *pPhase = the phase of sample len, in [0, 2 pi), so the next call goes on
   with the tone. magn <= 0 answers ippStsToneMagnErr, rFreq outside [0, 0.5)
   ippStsToneFreqErr, *pPhase outside [0, 2 pi) ippStsTonePhaseErr. */
DSP_IPP_ENTRY(IppStatus, ippsTone_Direct_32f, (Ipp32f* pDst, int len, float magn, float rFreq, float* pPhase, IppHintAlgorithm hint))
/*
 * Noise of this library's own sequence, deterministic for a given seed:
 * each draw advances the seed by 0x9E3779B9 (mod 2^32) and mixes the new
 * seed into a 32-bit value h (xor-shift-multiply finalizer).
 * Uniform: u = h * 2^-32 in [0, 1); pDst[i] = low + (high - low) * u in
 *   double, kept below high (a value that rounds up to high becomes the float
 *   just below it).
 * Gauss: per pair of outputs two draws u1 = (h1 + 1) * 2^-32 in (0, 1] and
 *   u2 = h2 * 2^-32; r = sqrt(-2 ln u1), pDst = mean + stdDev * r * cos(2 pi u2)
 *   and mean + stdDev * r * sin(2 pi u2) (Box-Muller; an odd last output uses
 *   only the cosine).
 * *pSeed holds the advanced seed afterwards, so calls continue the sequence.
 */
DSP_IPP_ENTRY(IppStatus, ippsRandUniform_Direct_32f, (Ipp32f* pDst, int len, Ipp32f low, Ipp32f high, unsigned int* pSeed))
DSP_IPP_ENTRY(IppStatus, ippsRandGauss_Direct_32f, (Ipp32f* pDst, int len, Ipp32f mean, Ipp32f stdDev, unsigned int* pSeed))

/* ---- Convolution (1) --------------------------------------------------- */

/* The full linear convolution, src1Len + src2Len - 1 values in pDst
   (accumulated in double); either length <= 0 answers ippStsSizeErr. */
DSP_IPP_ENTRY(IppStatus, ippsConv_32f, (const Ipp32f* pSrc1, int src1Len, const Ipp32f* pSrc2, int src2Len, Ipp32f* pDst))

/* ---- Thresholds (5) ---------------------------------------------------- */

/* LT: values below level become level; GT: values above level become level. */
DSP_IPP_ENTRY(IppStatus, ippsThreshold_LT_32f_I, (Ipp32f* pSrcDst, int len, Ipp32f level))
DSP_IPP_ENTRY(IppStatus, ippsThreshold_LT_64f_I, (Ipp64f* pSrcDst, int len, Ipp64f level))
DSP_IPP_ENTRY(IppStatus, ippsThreshold_LT_32s_I, (Ipp32s* pSrcDst, int len, Ipp32s level))
DSP_IPP_ENTRY(IppStatus, ippsThreshold_GT_32f_I, (Ipp32f* pSrcDst, int len, Ipp32f level))
DSP_IPP_ENTRY(IppStatus, ippsThreshold_GT_32s_I, (Ipp32s* pSrcDst, int len, Ipp32s level))

/* ---- Window (1) -------------------------------------------------------- */

/* Multiplies element n of N = len by
   I0(alpha sqrt(((N-1)/2)^2 - (n - (N-1)/2)^2)) / I0(alpha (N-1)/2)
   (I0 the modified Bessel function of order 0, from its series in double). */
DSP_IPP_ENTRY(IppStatus, ippsWinKaiser_32f_I, (Ipp32f* pSrcDst, int len, Ipp32f alpha))

/* ---- Images (27) ------------------------------------------------------- */
/*
 * Pixels are bytes in memory order, C1/C3/C4 one, three or four channels per
 * pixel; a step is the distance in bytes between the starts of two rows.
 * Unless a comment says otherwise a pointer addresses the region's first
 * pixel, and the region is roiSize. Rules beside the common ones:
 *   - a step <= 0 answers ippStsStepErr, a region with a side <= 0
 *     ippStsSizeErr, a null pointer ippStsNullPtrErr; nothing is written;
 *   - nothing outside the destination region is ever written;
 *   - the pointwise forms accept a source that is exactly the destination;
 *   - _Sfs: (result) * 2^-scaleFactor, rounded to nearest with ties to even,
 *     saturated to 0..255.
 */

/* Copies: C3, C4 as they are; C3AC4 three bytes into bytes 0-2 of each
   4-byte pixel, byte 3 kept; C1C4 one byte per pixel into the channel pDst
   addresses (pixels 4 bytes apart). */
DSP_IPP_ENTRY(IppStatus, ippiCopy_8u_C3R, (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
DSP_IPP_ENTRY(IppStatus, ippiCopy_8u_C4R, (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
DSP_IPP_ENTRY(IppStatus, ippiCopy_8u_C3AC4R, (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
DSP_IPP_ENTRY(IppStatus, ippiCopy_8u_C1C4R, (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize))
/* Every pixel := value. */
DSP_IPP_ENTRY(IppStatus, ippiSet_8u_C3R, (const Ipp8u value[3], Ipp8u* pDst, int dstStep, IppiSize roiSize))
DSP_IPP_ENTRY(IppStatus, ippiSet_8u_C4R, (const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize))
/* In place, per channel: (p + value[c]) or (p - value[c]), scaled. */
DSP_IPP_ENTRY(IppStatus, ippiAddC_8u_C3IRSfs, (const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
DSP_IPP_ENTRY(IppStatus, ippiAddC_8u_C4IRSfs, (const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
DSP_IPP_ENTRY(IppStatus, ippiSubC_8u_C3IRSfs, (const Ipp8u value[3], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
DSP_IPP_ENTRY(IppStatus, ippiSubC_8u_C4IRSfs, (const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, int scaleFactor))
/* Per channel: p * value[c], scaled. */
DSP_IPP_ENTRY(IppStatus, ippiMulC_8u_C4RSfs, (const Ipp8u* pSrc, int srcStep, const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize, int scaleFactor))
/* The source (srcRoiSize) lands at (leftBorderWidth, topBorderHeight) of the
   destination (dstRoiSize); the other destination pixels take the nearest
   edge pixel of the source (Replicate) or value (Const). A destination
   smaller than the source plus the top and left borders, or a negative
   border, answers ippStsSizeErr. */
DSP_IPP_ENTRY(IppStatus, ippiCopyReplicateBorder_8u_C3R, (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth))
DSP_IPP_ENTRY(IppStatus, ippiCopyReplicateBorder_8u_C4R, (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth))
DSP_IPP_ENTRY(IppStatus, ippiCopyConstBorder_8u_C3R, (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth, const Ipp8u value[3]))
DSP_IPP_ENTRY(IppStatus, ippiCopyConstBorder_8u_C4R, (const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth, const Ipp8u value[4]))
/* Grey byte = sum coeffs[c] * byte[c], rounded to nearest, saturated. */
DSP_IPP_ENTRY(IppStatus, ippiColorToGray_8u_C3C1R, (const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp32f coeffs[3]))
/* Bytes 0-2 of each pixel := byte * byte 3 / 255, rounded; byte 3 kept. */
DSP_IPP_ENTRY(IppStatus, ippiAlphaPremul_8u_AC4IR, (Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize))
/* Composition of A (pSrc1, constant alpha aA = alpha1 / 255) with B (pSrc2,
   aB = alpha2 / 255), every channel a colour channel, rounded, saturated:
     Over  aA*A + (1-aA)*aB*B     OverPremul  A + (1-aA)*B
     In    aA*A*aB                InPremul    A*aB
     Out   aA*A*(1-aB)            OutPremul   A*(1-aB)
     ATop  aA*A*aB + (1-aA)*aB*B  ATopPremul  A*aB + (1-aA)*B
     Xor   aA*A*(1-aB) + (1-aA)*aB*B  XorPremul  A*(1-aB) + (1-aA)*B
     Plus  aA*A + aB*B            PlusPremul  A + B
   Another alphaType answers ippStsAlphaTypeErr. pDst may be pSrc1 or pSrc2. */
DSP_IPP_ENTRY(IppStatus, ippiAlphaCompC_8u_C3R, (const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step, Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType))
DSP_IPP_ENTRY(IppStatus, ippiAlphaCompC_8u_C4R, (const Ipp8u* pSrc1, int src1Step, Ipp8u alpha1, const Ipp8u* pSrc2, int src2Step, Ipp8u alpha2, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAlphaType alphaType))
/*
 * Resize and warps: pSrc and pDst address the images' origins; srcSize is
 * the source image, srcRoi the part read (cut to srcSize) and dstRoi the
 * part that may be written. Interpolation IPPI_INTER_NN, _LINEAR or _CUBIC
 * (cubic convolution, a = -0.5, clamped); another code answers
 * ippStsInterpolationErr. Taps outside srcRoi repeat its edge pixels, so
 * nothing outside srcRoi is read.
 */
/* *pBufferSize = the work bytes ippiResizeSqrPixel_* needs for the regions;
   nChannel other than 1, 3 or 4 answers ippStsNumChannelsErr. */
DSP_IPP_ENTRY(IppStatus, ippiResizeGetBufSize, (IppiRect srcROI, IppiRect dstROI, int nChannel, int interpolation, int* pBufferSize))
/* Destination pixel centre (x + 0.5, y + 0.5) is the source point
   ((x + 0.5 - xShift) / xFactor, (y + 0.5 - yShift) / yFactor), source
   pixel i covering [i, i + 1); only dstRoi pixels whose point lies in srcRoi
   are written. A factor <= 0 answers ippStsResizeFactorErr. */
DSP_IPP_ENTRY(IppStatus, ippiResizeSqrPixel_8u_C3R, (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI, double xFactor, double yFactor, double xShift, double yShift, int interpolation, Ipp8u* pBuffer))
DSP_IPP_ENTRY(IppStatus, ippiResizeSqrPixel_8u_C4R, (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcROI, Ipp8u* pDst, int dstStep, IppiRect dstROI, double xFactor, double yFactor, double xShift, double yShift, int interpolation, Ipp8u* pBuffer))
/* The map that takes srcQuad's corners onto dstQuad's: affine from the first
   three pairs (a fourth destination corner that does not fit is replaced and
   answers the warning ippStsAffineQuadChanged), projective from all four.
   Pixel (x, y) is the point (x, y). Pixels inside dstQuad and dstRoi whose
   source point lies in srcRoi take the interpolated value; the rest are
   kept. A quad that is not convex or has no area answers ippStsQuadErr. */
DSP_IPP_ENTRY(IppStatus, ippiWarpAffineQuad_8u_C4R, (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi, const double dstQuad[4][2], int interpolation))
DSP_IPP_ENTRY(IppStatus, ippiWarpPerspectiveQuad_8u_C4R, (const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const double srcQuad[4][2], Ipp8u* pDst, int dstStep, IppiRect dstRoi, const double dstQuad[4][2], int interpolation))
/* In place: pixel (x, y) of dstRoiSize := the mean of the maskSize block
   whose corner is (x - anchor.x, y - anchor.y), rounded, from the values
   before the call; the block reads the caller's pixels around the region.
   A mask side <= 0 answers ippStsMaskSizeErr, an anchor outside the mask
   ippStsAnchorErr. */
DSP_IPP_ENTRY(IppStatus, ippiFilterBox_8u_C1IR, (Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor))
DSP_IPP_ENTRY(IppStatus, ippiFilterBox_8u_C3IR, (Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor))
DSP_IPP_ENTRY(IppStatus, ippiFilterBox_8u_C4IR, (Ipp8u* pSrcDst, int srcDstStep, IppiSize dstRoiSize, IppiSize maskSize, IppiPoint anchor))

/* ---- The exported names ------------------------------------------------ */

#define DSP_IPP_SIGNAL_ENTRY_POINTS(X) \
  X(ippSetFlushToZero) \
  X(ippSetDenormAreZeros) \
  X(ippsCopy_8u) \
  X(ippsCopy_32f) \
  X(ippsCopy_32s) \
  X(ippsMove_8u) \
  X(ippsMove_32f) \
  X(ippsMove_32s) \
  X(ippsMove_64s) \
  X(ippsZero_8u) \
  X(ippsZero_32f) \
  X(ippsZero_32s) \
  X(ippsZero_64s) \
  X(ippsSet_32s) \
  X(ippsSet_32f) \
  X(ippsSet_64f) \
  X(ippsInterleave_16s) \
  X(ippsInterleave_32f) \
  X(ippsDeinterleave_16s) \
  X(ippsDeinterleave_32f) \
  X(ippsFlip_32f_I) \
  X(ippsFlip_32fc_I) \
  X(ippsFlip_16u_I) \
  X(ippsLog10_32f_A11) \
  X(ippsSqrt_32f_A11) \
  X(ippsSin_64f_A50) \
  X(ippsExp_32f_I) \
  X(ippsConvert_16s32f_Sfs) \
  X(ippsConvert_32s32f_Sfs) \
  X(ippsConvert_32s16s_Sfs) \
  X(ippsConvert_16s32s) \
  X(ippsConvert_24s32f) \
  X(ippsConvert_32f32s_Sfs) \
  X(ippsAdd_32f) \
  X(ippsAdd_32f_I) \
  X(ippsAddC_32f) \
  X(ippsAddC_32f_I) \
  X(ippsMul_32f) \
  X(ippsMul_32f_I) \
  X(ippsMulC_32f) \
  X(ippsMulC_32f_I) \
  X(ippsMul_32f32fc) \
  X(ippsSqr_32f) \
  X(ippsSqr_32f_I) \
  X(ippsAddProductC_32f) \
  X(ippsAbs_32f) \
  X(ippsAbs_32f_I) \
  X(ippsMulPack_32f) \
  X(ippsPowerSpectr_32fc) \
  X(ippsMagnitude_32fc) \
  X(ippsPhase_32fc) \
  X(ippsRealToCplx_32f) \
  X(ippsMax_32f) \
  X(ippsMax_16s) \
  X(ippsMin_16s) \
  X(ippsMinMax_32f) \
  X(ippsMinMax_16s) \
  X(ippsSum_32f) \
  X(ippsFFTInitAlloc_R_32f) \
  X(ippsFFTInitAlloc_R_64f) \
  X(ippsFFTFree_R_32f) \
  X(ippsFFTFree_R_64f) \
  X(ippsFFTGetBufSize_R_32f) \
  X(ippsFFTGetBufSize_R_64f) \
  X(ippsFFTFwd_RToPack_32f) \
  X(ippsFFTFwd_RToPack_64f) \
  X(ippsFFTInv_PackToR_32f) \
  X(ippsFFTInv_PackToR_64f) \
  X(ippsFFTFwd_RToPack_32f_I) \
  X(ippsFFTFwd_RToPack_64f_I) \
  X(ippsFFTInv_PackToR_32f_I) \
  X(ippsFFTInv_PackToR_64f_I) \
  X(ippsVectorSlope_32f) \
  X(ippsVectorSlope_64f) \
  X(ippsTone_Direct_32f) \
  X(ippsRandUniform_Direct_32f) \
  X(ippsRandGauss_Direct_32f) \
  X(ippsConv_32f) \
  X(ippsThreshold_LT_32f_I) \
  X(ippsThreshold_LT_64f_I) \
  X(ippsThreshold_LT_32s_I) \
  X(ippsThreshold_GT_32f_I) \
  X(ippsThreshold_GT_32s_I) \
  X(ippsWinKaiser_32f_I)

/* The number of names in DSP_IPP_SIGNAL_ENTRY_POINTS. */
#define DSP_IPP_SIGNAL_ENTRY_POINT_COUNT 84

#define DSP_IPP_IMAGE_ENTRY_POINTS(X) \
  X(ippiCopy_8u_C3R) \
  X(ippiCopy_8u_C4R) \
  X(ippiCopy_8u_C3AC4R) \
  X(ippiCopy_8u_C1C4R) \
  X(ippiSet_8u_C3R) \
  X(ippiSet_8u_C4R) \
  X(ippiAddC_8u_C3IRSfs) \
  X(ippiAddC_8u_C4IRSfs) \
  X(ippiSubC_8u_C3IRSfs) \
  X(ippiSubC_8u_C4IRSfs) \
  X(ippiMulC_8u_C4RSfs) \
  X(ippiCopyReplicateBorder_8u_C3R) \
  X(ippiCopyReplicateBorder_8u_C4R) \
  X(ippiCopyConstBorder_8u_C3R) \
  X(ippiCopyConstBorder_8u_C4R) \
  X(ippiColorToGray_8u_C3C1R) \
  X(ippiAlphaPremul_8u_AC4IR) \
  X(ippiAlphaCompC_8u_C3R) \
  X(ippiAlphaCompC_8u_C4R) \
  X(ippiResizeGetBufSize) \
  X(ippiResizeSqrPixel_8u_C3R) \
  X(ippiResizeSqrPixel_8u_C4R) \
  X(ippiWarpAffineQuad_8u_C4R) \
  X(ippiWarpPerspectiveQuad_8u_C4R) \
  X(ippiFilterBox_8u_C1IR) \
  X(ippiFilterBox_8u_C3IR) \
  X(ippiFilterBox_8u_C4IR)

/* The number of names in DSP_IPP_IMAGE_ENTRY_POINTS. */
#define DSP_IPP_IMAGE_ENTRY_POINT_COUNT 27

#ifdef __cplusplus
}
#endif

#endif /* DSP_IPP_H */
