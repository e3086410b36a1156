#include "AllTools.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "GeometryMath.h"
#include "Rounding.h"
#include "SysTools.h"

double InvSqrt2 = 0.0;
double InvSqrt3 = 0.0;

// 769 entries for -256..512; the public pointer addresses the entry for 0.
static uint8_t ClampTableStorage[ClampTableHigh - ClampTableLow + 1];
const uint8_t* const ClampTable = ClampTableStorage - ClampTableLow;

void BuildClampTable() {
  for (int32_t i = ClampTableLow; i <= ClampTableHigh; ++i)
    ClampTableStorage[i - ClampTableLow] = static_cast<uint8_t>(Clamp(i, 0, 255));
}

void InitAllTools() {
  InvSqrt2 = 1.0 / std::sqrt(2.0);
  InvSqrt3 = 1.0 / std::sqrt(3.0);
  BuildClampTable();
}

// ---------------------------------------------------------------------------
// Integer routines

// The quotient as the processor's 64-by-32 division would leave it, with the
// integer indefinite value where that division would fault.
static int32_t QuotientOrIndefinite(int64_t Dividend, int32_t Divisor) {
  if (Divisor == 0) return IntegerIndefinite;
  const int64_t q = Dividend / Divisor;  // |Dividend| < 2^63: no overflow
  if (q < INT32_MIN || q > INT32_MAX) return IntegerIndefinite;
  return static_cast<int32_t>(q);
}

int32_t MulDiv64(int32_t A, int32_t B, int32_t C) {
  return QuotientOrIndefinite(static_cast<int64_t>(A) * B, C);
}

int32_t MulDivRound(int32_t A, int32_t B, int32_t C) {
  return QuotientOrIndefinite(static_cast<int64_t>(A) * B + C / 2, C);
}

uint32_t DivModU(uint32_t A, uint32_t B, uint32_t& Remainder) {
  assert(B != 0);
  Remainder = A % B;
  return A / B;
}

// ---------------------------------------------------------------------------
// Floating-point routines

float Min3Single(float A, float B, float C) {
  float m = A;
  if (B <= m) m = B;
  if (C <= m) m = C;
  return m;
}

float Max3Single(float A, float B, float C) {
  float m = A;
  if (B >= m) m = B;
  if (C >= m) m = C;
  return m;
}

int32_t SignSingle(float X) {
  const uint32_t bits = std::bit_cast<uint32_t>(X);
  if ((bits & 0x7FFFFFFFu) == 0) return 0;
  return (bits & 0x80000000u) ? -1 : 1;
}

int32_t SignDouble(double X) {
  const uint32_t upper = static_cast<uint32_t>(std::bit_cast<uint64_t>(X) >> 32);
  if ((upper & 0x7FFFFFFFu) == 0) return 0;
  return (upper & 0x80000000u) ? -1 : 1;
}

int32_t SignNZDouble(double X) { return std::signbit(X) ? -1 : 1; }

void SinCosSingle(float& S, float& C, float A) { SinCos(A, S, C); }

// ---------------------------------------------------------------------------
// Colours

static inline int32_t Channel(TColor C, int Index) {
  return static_cast<int32_t>((C >> (8 * Index)) & 0xFF);
}

// Packs three channel values, each already in 0..255, with a fourth byte.
static inline TColor PackRGB(int32_t R, int32_t G, int32_t B, TColor Fourth) {
  return static_cast<TColor>(R) | (static_cast<TColor>(G) << 8) | (static_cast<TColor>(B) << 16) |
         (Fourth & 0xFF000000u);
}

static inline int32_t Saturate(int32_t V) { return Clamp(V, 0, 255); }

TColor AddColors(TColor A, TColor B) {
  return PackRGB(Saturate(Channel(A, 0) + Channel(B, 0)), Saturate(Channel(A, 1) + Channel(B, 1)),
                 Saturate(Channel(A, 2) + Channel(B, 2)), 0);
}

TColor MulColors(TColor A, TColor B) {
  auto mul = [&](int i) { return Min((Channel(A, i) * Channel(B, i)) >> 7, 255); };
  return PackRGB(mul(0), mul(1), mul(2), 0);
}

TColor ShiftColor(TColor C, int32_t Amount) {
  const int32_t a = static_cast<int16_t>(Amount);  // only the low 16 bits count
  return PackRGB(Saturate(Channel(C, 0) + a), Saturate(Channel(C, 1) + a),
                 Saturate(Channel(C, 2) + a), C);
}

static inline int32_t ScaleChannel(int32_t V, uint16_t Factor) { return (V * Factor) >> 8; }

TColor ScaleColorRGB(TColor C, uint16_t Factor) {
  return PackRGB(Min(ScaleChannel(Channel(C, 0), Factor), 255),
                 Min(ScaleChannel(Channel(C, 1), Factor), 255),
                 Min(ScaleChannel(Channel(C, 2), Factor), 255), 0);
}

TColor ScaleColorRGBA(TColor C, uint16_t Factor) {
  TColor r = 0;
  for (int i = 0; i < 4; ++i)
    r |= static_cast<TColor>(Min(ScaleChannel(Channel(C, i), Factor), 255)) << (8 * i);
  return r;
}

int64_t ScaleColor16(TColor C, uint16_t Factor) {
  // 255 * 65535 shr 8 still fits a 16-bit word.
  uint64_t r = 0;
  for (int i = 0; i < 4; ++i)
    r |= static_cast<uint64_t>(ScaleChannel(Channel(C, i), Factor)) << (16 * i);
  return static_cast<int64_t>(r);
}

TColor BlendColors(TColor A, TColor B, int32_t T) {
  // The arithmetic shift floors: a negative difference rounds toward minus
  // infinity, so blends from bright to dark never stop one short of B.
  auto blend = [&](int i) {
    const int32_t b = Channel(B, i);
    return Saturate(b + (((Channel(A, i) - b) * T) >> 8));
  };
  return PackRGB(blend(0), blend(1), blend(2), B);
}

TColor SwapRB(TColor C) { return PackRGB(Channel(C, 2), Channel(C, 1), Channel(C, 0), 0); }

// One channel of the HLS-to-RGB conversion for hue h.
static float HueToChannel(float M1, float M2, float H) {
  if (H < 0.0f)
    H += 1.0f;
  else if (H > 1.0f)
    H -= 1.0f;
  if (6.0f * H < 1.0f) return M1 + (M2 - M1) * (6.0f * H);
  if (2.0f * H < 1.0f) return M2;
  if (3.0f * H < 2.0f) return M1 + (M2 - M1) * (2.0f / 3.0f - H) * 6.0f;
  return M1;
}

void HLSToRGBf(float& R, float& G, float& B, float H, float L, float S) {
  if (S == 0.0f) {
    R = G = B = L;
    return;
  }
  const float m2 = L <= 0.5f ? L * (1.0f + S) : L + S - L * S;
  const float m1 = 2.0f * L - m2;
  R = HueToChannel(m1, m2, H + 1.0f / 3.0f);
  G = HueToChannel(m1, m2, H);
  B = HueToChannel(m1, m2, H - 1.0f / 3.0f);
}

void RGBfToHLS(float& H, float& L, float& S, float R, float G, float B) {
  const float mx = Max3Single(R, G, B);
  const float mn = Min3Single(R, G, B);
  L = (mx + mn) * 0.5f;
  const float delta = mx - mn;
  if (delta == 0.0f) {
    H = 0.0f;
    S = 0.0f;
    return;
  }
  S = L < 0.5f ? delta / (mx + mn) : delta / (2.0f - mx - mn);
  const float dR = ((mx - R) / 6.0f + delta / 2.0f) / delta;
  const float dG = ((mx - G) / 6.0f + delta / 2.0f) / delta;
  const float dB = ((mx - B) / 6.0f + delta / 2.0f) / delta;
  if (R == mx)
    H = dB - dG;
  else if (G == mx)
    H = 1.0f / 3.0f + dR - dB;
  else
    H = 2.0f / 3.0f + dG - dR;
  if (H < 0.0f)
    H += 1.0f;
  else if (H > 1.0f)
    H -= 1.0f;
}

TColor HLSToColor(float H, float L, float S) {
  float r, g, b;
  HLSToRGBf(r, g, b, H, L, S);
  auto byte = [](float v) { return Round(v * 255.0f) & 0xFF; };
  return PackRGB(byte(r), byte(g), byte(b), 0);
}

void ColorToHLS(TColor C, float& H, float& L, float& S) {
  RGBfToHLS(H, L, S, static_cast<float>(Channel(C, 0)) * OneOver255,
            static_cast<float>(Channel(C, 1)) * OneOver255,
            static_cast<float>(Channel(C, 2)) * OneOver255);
}

TColor ColorizeColor(TColor C, TColor Tint, float MaxSat) {
  float h, l, s, tintH, tintL, tintS;
  ColorToHLS(C, h, l, s);
  ColorToHLS(Tint, tintH, tintL, tintS);
  return HLSToColor(tintH, l, MinSingle(tintS, MaxSat));
}

// The luminance 0..255 times 65536 (the three weights sum to 65536).
static int32_t Luminance16(TColor C) {
  return Channel(C, 0) * 19595 + Channel(C, 1) * 38470 + Channel(C, 2) * 7471;
}

// Negation with the indefinite value mapping to itself, as the processor's
// 32-bit negation does, so an absurd shift stays defined.
static int32_t Negated(int32_t V) { return static_cast<int32_t>(-static_cast<int64_t>(V)); }

float ColorShades(TColor C, TColor& Dark, TColor& Light, int32_t Amount) {
  // 64-bit product: white times an Amount above 128 leaves 32 bits.
  const float d = static_cast<float>(static_cast<int64_t>(Luminance16(C)) * Amount) * 0x1p-24f;
  const int32_t shift = Round(d);
  Dark = ShiftColor(C, Negated(shift));
  Light = ShiftColor(C, shift);
  return d;
}

void ColorShades2(TColor C, TColor& Dark, TColor& Light, int32_t DarkAmount, int32_t LightAmount) {
  const float l = static_cast<float>(Luminance16(C)) * 0x1p-24f;
  Dark = ShiftColor(C, Negated(Round(static_cast<float>(DarkAmount) * l)));
  Light = ShiftColor(C, Round(static_cast<float>(LightAmount) * l));
}

void InitShade(TColorShade& Shade, TColor C, int32_t Amount) {
  Shade.Color = C;
  Shade.Lum = ColorShades(C, Shade.Dark, Shade.Light, Amount);
}

TColor ShadeColor(const TColorShade& Shade, float Factor) {
  return ShiftColor(Shade.Color, Round(Shade.Lum * Factor));
}

// ---------------------------------------------------------------------------
// Rectangles

void OffsetRectBy(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}

void InflateRectBy(TRect& R, int32_t DX, int32_t DY) {
  R.Left -= DX;
  R.Top -= DY;
  R.Right += DX;
  R.Bottom += DY;
}

// Distance of V outside Lo..Hi along one axis, 0 inside.
static double AxisDistance(int32_t V, int32_t Lo, int32_t Hi) {
  if (V < Lo) return static_cast<double>(Lo) - V;
  if (V > Hi) return static_cast<double>(V) - Hi;
  return 0.0;
}

float PointRectDistance(int32_t X, int32_t Y, const TRect& R) {
  const double dx = AxisDistance(X, R.Left, R.Right);
  const double dy = AxisDistance(Y, R.Top, R.Bottom);
  if (dx == 0.0) return static_cast<float>(dy);
  if (dy == 0.0) return static_cast<float>(dx);
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// The union as the window system forms it: an empty rectangle contributes
// nothing, two empty ones give an all-zero rectangle.
static TRect UnionRect(const TRect& A, const TRect& B) {
  if (RectIsEmpty(A)) return RectIsEmpty(B) ? TRect{} : B;
  if (RectIsEmpty(B)) return A;
  return TRect{Min(A.Left, B.Left), Min(A.Top, B.Top), Max(A.Right, B.Right),
               Max(A.Bottom, B.Bottom)};
}

bool GetRectChangeArea(TRect& Dest, const TRect& A, const TRect& B) {
  Dest = UnionRect(A, B);
  if (A.Top == B.Top && A.Bottom == B.Bottom) {
    // Equal rectangles end here with an empty strip.
    if (A.Left == B.Left) {
      Dest.Left = Min(A.Right, B.Right);
      return true;
    }
    if (A.Right == B.Right) {
      Dest.Right = Max(A.Left, B.Left);
      return true;
    }
  } else if (A.Left == B.Left && A.Right == B.Right) {
    if (A.Top == B.Top) {
      Dest.Top = Min(A.Bottom, B.Bottom);
      return true;
    }
    if (A.Bottom == B.Bottom) {
      Dest.Bottom = Max(A.Top, B.Top);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Memory

void MoveBlocks16(const void* Src, void* Dst, int32_t Count) {
  const auto* s = static_cast<const unsigned char*>(Src);
  auto* d = static_cast<unsigned char*>(Dst);
  for (int32_t blocks = Count / 16; blocks > 0; --blocks, s += 16, d += 16) {
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + 8, 8);
    std::memcpy(d, &lo, 8);
    std::memcpy(d + 8, &hi, 8);
  }
  for (int32_t rest = Count % 16; rest > 0; --rest) *d++ = *s++;
}

void ZeroBlocks16(void* Dst, int32_t Count) {
  auto* d = static_cast<unsigned char*>(Dst);
  const uint32_t zero = 0;
  for (int32_t blocks = Count / 16; blocks > 0; --blocks, d += 16)
    for (int i = 0; i < 4; ++i) std::memcpy(d + 4 * i, &zero, 4);
  for (int32_t rest = Count % 16; rest > 0; --rest) *d++ = 0;
}

// Slack so that buffers growing in small steps are replaced rarely.
static constexpr size_t GrowSlack = 512;

void* GrowBuffer(TGrowBuffer& Buf, size_t Needed) {
  if (Needed <= Buf.Size) return Buf.Ptr;
  if (Needed > std::numeric_limits<size_t>::max() - GrowSlack) throw std::bad_alloc();
  const size_t size = Needed + GrowSlack;
  // The new block is taken before the old one goes, so a failure leaves the
  // buffer as it was.
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  std::free(Buf.Ptr);
  Buf.Ptr = block;
  Buf.Size = size;
  return block;
}

void FreeGrowBuffer(TGrowBuffer& Buf) {
  std::free(Buf.Ptr);
  Buf.Ptr = nullptr;
  Buf.Size = 0;
}

// ---------------------------------------------------------------------------
// Texts

std::string IntToStrPad(int32_t Value, int32_t Width, char PadChar) {
  std::string s = std::to_string(Value);  // integer formatting ignores the locale
  const int32_t length = static_cast<int32_t>(s.size());
  if (Width > length) s.insert(0, static_cast<size_t>(Width - length), PadChar);
  return s;
}

int32_t IndexOfString(const std::string& S, std::span<const std::string> List) {
  for (size_t i = 0; i < List.size(); ++i)
    if (List[i] == S) return static_cast<int32_t>(i);
  return -1;
}

std::string StripHashSuffix(const std::string& S) {
  const size_t at = S.find(" #");
  return at == std::string::npos ? S : S.substr(0, at);
}

static std::string FileNamePart(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

std::string ExtractFileBaseName(const std::string& FileName) {
  const std::string name = FileNamePart(FileName);
  return name.substr(0, name.rfind('.'));
}

std::string ExtractFileExtUpper(const std::string& FileName) {
  const std::string name = FileNamePart(FileName);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string ExtractFileNameLower(const std::string& FileName) {
  std::string name = FileNamePart(FileName);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::string SecondsToText(double Seconds) {
  if (Seconds < 0.0) return "-" + SecondsToText(-Seconds);
  const int32_t t = FastTrunc(Seconds);
  const int32_t ms = FastTrunc((Seconds - t) * 1000.0);
  const std::string msText = IntToStrPad(ms, 3, '0');
  if (t < 60) return std::to_string(t) + ":" + msText;
  return std::to_string(t / 60) + ":" + IntToStrPad(t % 60, 2, '0') + ":" + msText;
}

// ---------------------------------------------------------------------------
// Progress hook

thread_local TProgressCallback ProgressHandler;
thread_local std::string ProgressText;

void CallProgress(void* Sender, int32_t Position, int32_t Total) {
  const TProgressCallback handler = ProgressHandler;
  if (handler.Assigned()) handler.Code(handler.Obj, Sender, Position, Total);
}

void SetProgressText(void* Sender, std::string_view Text, int32_t Position, int32_t Total) {
  const TProgressCallback handler = ProgressHandler;
  if (!handler.Assigned()) return;
  ProgressText.assign(Text);
  handler.Code(handler.Obj, Sender, Position, Total);
}
