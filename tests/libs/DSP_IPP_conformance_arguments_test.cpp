// Argument rules shared by every vector entry point: a length of 0 or -1
// answers ippStsSizeErr and writes nothing; a null source or destination
// answers ippStsNullPtrErr and writes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dsp_ipp.h"

namespace {

using Call = std::function<IppStatus(int len, void* src, void* dst)>;

// One row of the argument table. The lambda in call adapts an entry point to the common form (len,
// src, dst), which lets the tests loop over functions with very different signatures. All other
// arguments are fixed to valid values inside the lambda, so a refusal can only come from the
// length or the pointer that the test has spoiled.
struct ArgCase {
  const char* name;
  bool hasSource;  // false: the entry point has only the destination
  Call call;
};

// A static_cast of a null void pointer stays null, so these casts pass a test's null on to the
// entry point unchanged.
float* F(void* p) { return static_cast<float*>(p); }
double* D(void* p) { return static_cast<double*>(p); }
Ipp8u* U8(void* p) { return static_cast<Ipp8u*>(p); }
Ipp16s* S16(void* p) { return static_cast<Ipp16s*>(p); }
Ipp16u* U16(void* p) { return static_cast<Ipp16u*>(p); }
Ipp32s* S32(void* p) { return static_cast<Ipp32s*>(p); }
Ipp64s* S64(void* p) { return static_cast<Ipp64s*>(p); }
Ipp32fc* C(void* p) { return static_cast<Ipp32fc*>(p); }

// Rows with two sources pass the same pointer for both, so one null src removes both.
// RealToCplx_32f depends on this, since it accepts a single null part and refuses only two.
// Conv_32f likewise uses n for both lengths. A new row must succeed with 4 elements on zeroed
// sources, and its reads and writes must fit into 4096 bytes each. Set hasSource to false when the
// lambda ignores its second argument, otherwise the null source check would fail.
const ArgCase kCases[] = {
    {"Copy_8u", true, [](int n, void* s, void* d) { return ippsCopy_8u(U8(s), U8(d), n); }},
    {"Copy_32f", true, [](int n, void* s, void* d) { return ippsCopy_32f(F(s), F(d), n); }},
    {"Copy_32s", true, [](int n, void* s, void* d) { return ippsCopy_32s(S32(s), S32(d), n); }},
    {"Move_8u", true, [](int n, void* s, void* d) { return ippsMove_8u(U8(s), U8(d), n); }},
    {"Move_32f", true, [](int n, void* s, void* d) { return ippsMove_32f(F(s), F(d), n); }},
    {"Move_32s", true, [](int n, void* s, void* d) { return ippsMove_32s(S32(s), S32(d), n); }},
    {"Move_64s", true, [](int n, void* s, void* d) { return ippsMove_64s(S64(s), S64(d), n); }},
    {"Zero_8u", false, [](int n, void*, void* d) { return ippsZero_8u(U8(d), n); }},
    {"Zero_32f", false, [](int n, void*, void* d) { return ippsZero_32f(F(d), n); }},
    {"Zero_32s", false, [](int n, void*, void* d) { return ippsZero_32s(S32(d), n); }},
    {"Zero_64s", false, [](int n, void*, void* d) { return ippsZero_64s(S64(d), n); }},
    {"Set_32s", false, [](int n, void*, void* d) { return ippsSet_32s(7, S32(d), n); }},
    {"Set_32f", false, [](int n, void*, void* d) { return ippsSet_32f(7, F(d), n); }},
    {"Set_64f", false, [](int n, void*, void* d) { return ippsSet_64f(7, D(d), n); }},
    {"Interleave_16s", true,
     [](int n, void* s, void* d) {
       // The channel table itself is never null here, only its entries are. The condition gives
       // channel 1 a null too instead of doing arithmetic on a null pointer. With valid pointers
       // and n = 4, channel 0 reads elements 0 to 3 and channel 1 reads 8 to 11.
       const Ipp16s* ch[2] = {S16(s), s ? S16(s) + 8 : nullptr};
       return ippsInterleave_16s(ch, 2, n, S16(d));
     }},
    {"Interleave_32f", true,
     [](int n, void* s, void* d) {
       const Ipp32f* ch[2] = {F(s), s ? F(s) + 8 : nullptr};
       return ippsInterleave_32f(ch, 2, n, F(d));
     }},
    {"Deinterleave_16s", true,
     [](int n, void* s, void* d) {
       // The destination pointers sit in the table, so a null d reaches the call as two null
       // entries. At n = 4 the planes cover elements 0 to 3 and 8 to 11 and do not overlap.
       Ipp16s* ch[2] = {S16(d), d ? S16(d) + 8 : nullptr};
       return ippsDeinterleave_16s(S16(s), 2, n, ch);
     }},
    {"Deinterleave_32f", true,
     [](int n, void* s, void* d) {
       Ipp32f* ch[2] = {F(d), d ? F(d) + 8 : nullptr};
       return ippsDeinterleave_32f(F(s), 2, n, ch);
     }},
    {"Flip_32f_I", false, [](int n, void*, void* d) { return ippsFlip_32f_I(F(d), n); }},
    {"Flip_32fc_I", false, [](int n, void*, void* d) { return ippsFlip_32fc_I(C(d), n); }},
    {"Flip_16u_I", false, [](int n, void*, void* d) { return ippsFlip_16u_I(U16(d), n); }},
    {"Log10_32f_A11", true, [](int n, void* s, void* d) { return ippsLog10_32f_A11(F(s), F(d), n); }},
    {"Sqrt_32f_A11", true, [](int n, void* s, void* d) { return ippsSqrt_32f_A11(F(s), F(d), n); }},
    {"Sin_64f_A50", true, [](int n, void* s, void* d) { return ippsSin_64f_A50(D(s), D(d), n); }},
    {"Exp_32f_I", false, [](int n, void*, void* d) { return ippsExp_32f_I(F(d), n); }},
    {"Convert_16s32f_Sfs", true, [](int n, void* s, void* d) { return ippsConvert_16s32f_Sfs(S16(s), F(d), n, 15); }},
    {"Convert_32s32f_Sfs", true, [](int n, void* s, void* d) { return ippsConvert_32s32f_Sfs(S32(s), F(d), n, 15); }},
    {"Convert_32s16s_Sfs", true, [](int n, void* s, void* d) { return ippsConvert_32s16s_Sfs(S32(s), S16(d), n, 8); }},
    {"Convert_16s32s", true, [](int n, void* s, void* d) { return ippsConvert_16s32s(S16(s), S32(d), n); }},
    {"Convert_24s32f", true, [](int n, void* s, void* d) { return ippsConvert_24s32f(U8(s), F(d), n); }},
    {"Convert_32f32s_Sfs", true,
     [](int n, void* s, void* d) { return ippsConvert_32f32s_Sfs(F(s), S32(d), n, ippRndNear, 0); }},
    {"Add_32f", true, [](int n, void* s, void* d) { return ippsAdd_32f(F(s), F(s), F(d), n); }},
    {"Add_32f_I", true, [](int n, void* s, void* d) { return ippsAdd_32f_I(F(s), F(d), n); }},
    {"AddC_32f", true, [](int n, void* s, void* d) { return ippsAddC_32f(F(s), 1, F(d), n); }},
    {"AddC_32f_I", false, [](int n, void*, void* d) { return ippsAddC_32f_I(1, F(d), n); }},
    {"Mul_32f", true, [](int n, void* s, void* d) { return ippsMul_32f(F(s), F(s), F(d), n); }},
    {"Mul_32f_I", true, [](int n, void* s, void* d) { return ippsMul_32f_I(F(s), F(d), n); }},
    {"MulC_32f", true, [](int n, void* s, void* d) { return ippsMulC_32f(F(s), 2, F(d), n); }},
    {"MulC_32f_I", false, [](int n, void*, void* d) { return ippsMulC_32f_I(2, F(d), n); }},
    {"Mul_32f32fc", true, [](int n, void* s, void* d) { return ippsMul_32f32fc(F(s), C(s), C(d), n); }},
    {"Sqr_32f", true, [](int n, void* s, void* d) { return ippsSqr_32f(F(s), F(d), n); }},
    {"Sqr_32f_I", false, [](int n, void*, void* d) { return ippsSqr_32f_I(F(d), n); }},
    {"AddProductC_32f", true, [](int n, void* s, void* d) { return ippsAddProductC_32f(F(s), 2, F(d), n); }},
    {"Abs_32f", true, [](int n, void* s, void* d) { return ippsAbs_32f(F(s), F(d), n); }},
    {"Abs_32f_I", false, [](int n, void*, void* d) { return ippsAbs_32f_I(F(d), n); }},
    {"MulPack_32f", true, [](int n, void* s, void* d) { return ippsMulPack_32f(F(s), F(s), F(d), n); }},
    {"PowerSpectr_32fc", true, [](int n, void* s, void* d) { return ippsPowerSpectr_32fc(C(s), F(d), n); }},
    {"Magnitude_32fc", true, [](int n, void* s, void* d) { return ippsMagnitude_32fc(C(s), F(d), n); }},
    {"Phase_32fc", true, [](int n, void* s, void* d) { return ippsPhase_32fc(C(s), F(d), n); }},
    {"RealToCplx_32f", true, [](int n, void* s, void* d) { return ippsRealToCplx_32f(F(s), F(s), C(d), n); }},
    {"Max_32f", true, [](int n, void* s, void* d) { return ippsMax_32f(F(s), n, F(d)); }},
    {"Max_16s", true, [](int n, void* s, void* d) { return ippsMax_16s(S16(s), n, S16(d)); }},
    {"Min_16s", true, [](int n, void* s, void* d) { return ippsMin_16s(S16(s), n, S16(d)); }},
    {"MinMax_32f", true, [](int n, void* s, void* d) { return ippsMinMax_32f(F(s), n, F(d), d ? F(d) + 1 : nullptr); }},
    {"MinMax_16s", true,
     [](int n, void* s, void* d) { return ippsMinMax_16s(S16(s), n, S16(d), d ? S16(d) + 1 : nullptr); }},
    {"Sum_32f", true, [](int n, void* s, void* d) { return ippsSum_32f(F(s), n, F(d), ippAlgHintAccurate); }},
    {"VectorSlope_32f", false, [](int n, void*, void* d) { return ippsVectorSlope_32f(F(d), n, 1, 2); }},
    {"VectorSlope_64f", false, [](int n, void*, void* d) { return ippsVectorSlope_64f(D(d), n, 1, 2); }},
    {"Tone_Direct_32f", true,
     [](int n, void* s, void* d) {
       // The source slot carries the phase pointer, which the call needs although it reads no
       // sample array. That is why the row has hasSource set to true. In the valid call the phase
       // starts at 0, from the zeroed buffer.
       return ippsTone_Direct_32f(F(d), n, 1, 0.1f, s ? F(s) : nullptr, ippAlgHintNone);
     }},
    {"RandUniform_Direct_32f", true,
     [](int n, void* s, void* d) {
       // Here the source slot is the seed pointer, again required without being an array of
       // samples.
       return ippsRandUniform_Direct_32f(F(d), n, -1, 1, static_cast<unsigned*>(s));
     }},
    {"RandGauss_Direct_32f", true,
     [](int n, void* s, void* d) { return ippsRandGauss_Direct_32f(F(d), n, 0, 1, static_cast<unsigned*>(s)); }},
    {"Conv_32f", true, [](int n, void* s, void* d) { return ippsConv_32f(F(s), n, F(s), n, F(d)); }},
    {"Threshold_LT_32f_I", false, [](int n, void*, void* d) { return ippsThreshold_LT_32f_I(F(d), n, 1); }},
    {"Threshold_LT_64f_I", false, [](int n, void*, void* d) { return ippsThreshold_LT_64f_I(D(d), n, 1); }},
    {"Threshold_LT_32s_I", false, [](int n, void*, void* d) { return ippsThreshold_LT_32s_I(S32(d), n, 1); }},
    {"Threshold_GT_32f_I", false, [](int n, void*, void* d) { return ippsThreshold_GT_32f_I(F(d), n, 1); }},
    {"Threshold_GT_32s_I", false, [](int n, void*, void* d) { return ippsThreshold_GT_32s_I(S32(d), n, 1); }},
    {"WinKaiser_32f_I", false, [](int n, void*, void* d) { return ippsWinKaiser_32f_I(F(d), n, 1); }},
};

// Sources hold small valid values (zeros, which every entry point accepts),
// destinations a pattern that must survive a refused call.
struct Buffers {
  // The alignment satisfies every element type the rows cast to, up to the 8-byte ones. The size
  // is far above what 4 elements need: the two float planes of Deinterleave_32f end at byte 48.
  alignas(64) unsigned char src[4096];
  alignas(64) unsigned char dst[4096];
  // The pattern is not zero on purpose. With zeroed sources many calls would write zeros, and a
  // destination filled with zeros would hide them.
  Buffers() {
    std::memset(src, 0, sizeof src);
    std::memset(dst, 0xA5, sizeof dst);
  }
  // Scans the whole 4096 bytes and not just the first len elements, so a write past the requested
  // length is noticed as well.
  bool DstUntouched() const {
    for (unsigned char b : dst)
      if (b != 0xA5) return false;
    return true;
  }
};

// Both pointers are valid here, so the length is the only thing wrong. The value -1 would get
// through a check that compares with 0 alone.
TEST(DspIppArguments, LengthZeroOrNegativeAnswersSizeErrorAndWritesNothing) {
  for (const ArgCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int len : {0, -1}) {
      // Fresh buffers for each length keep a stray write at length 0 from also being reported for
      // -1.
      Buffers b;
      EXPECT_EQ(c.call(len, b.src, b.dst), ippStsSizeErr) << "len " << len;
      EXPECT_TRUE(b.DstUntouched()) << "len " << len;
    }
  }
}

// The three calls share one pair of buffers, so their order matters: both refused calls come
// first, and the valid one, which does write to dst, comes last.
TEST(DspIppArguments, NullPointerAnswersNullPtrErrorAndWritesNothing) {
  for (const ArgCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Buffers b;
    // With a null dst there is no destination to inspect, so only the status is checked.
    EXPECT_EQ(c.call(4, b.src, nullptr), ippStsNullPtrErr);
    // Rows without a source ignore the pointer, so a null there would simply succeed.
    if (c.hasSource) {
      EXPECT_EQ(c.call(4, nullptr, b.dst), ippStsNullPtrErr);
      EXPECT_TRUE(b.DstUntouched());
    }
    // The same call with valid pointers succeeds, so the table means something.
    EXPECT_EQ(c.call(4, b.src, b.dst), ippStsNoErr);
  }
}

// The channel count is fixed at 2 in the table, so its bad values, 0 and -1, are tried here with a
// valid length and valid pointers.
TEST(DspIppArguments, ChannelCountMustBePositive) {
  Ipp32f src[4] = {};
  // The source is all zeros, so a 9 that is still there shows that no sample was copied.
  Ipp32f dst[4] = {9, 9, 9, 9};
  const Ipp32f* in[1] = {src};
  Ipp32f* out[1] = {dst};
  EXPECT_EQ(ippsInterleave_32f(in, 0, 4, dst), ippStsSizeErr);
  EXPECT_EQ(ippsDeinterleave_32f(src, -1, 4, out), ippStsSizeErr);
  EXPECT_EQ(dst[0], 9.0f);
}

// The table passes one length for both inputs and cannot tell which of them was checked. Here one
// length at a time is 0 while the other stays 4.
TEST(DspIppArguments, ConvolutionChecksBothLengths) {
  Ipp32f a[4] = {1, 2, 3, 4};
  // Eight elements are enough even if the call went ahead with two lengths of 4, which give 4 + 4
  // - 1 = 7 results.
  Ipp32f d[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(ippsConv_32f(a, 4, a, 0, d), ippStsSizeErr);
  EXPECT_EQ(ippsConv_32f(a, 0, a, 4, d), ippStsSizeErr);
  EXPECT_EQ(d[0], 9.0f);
}

}  // namespace
