// Voices and their life: note start with the unison layout, voice limit and
// one voice per key; release, end, kill; the unison refresh; and the voice
// records and table blocks an instance keeps for its voices.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/DSP_IPP.h"
#include "Rounding.h"
#include "engine/TestPlug.h"

namespace {

// Unison detune factors by distribution and copy.
constexpr float DetuneTable[4][MaxUnisonOrder] = {
    {0.877f, 1.069f, 0.929f, 1.181f, 1.031f, 1.129f, 0.887f, 1.117f, 0.977f},
    {0.877f, 1.069f, 0.929f, 1.181f, 1.031f, 1.129f, 0.887f, 1.117f, 0.977f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {0.890472f, 1.076426f, 0.911577f, 1.102536f, 1.034126f, 1.166861f, 0.853971f, 1.206273f, 1.0f},
};
// Envelope variation factors by copy.
constexpr float EnvTable[MaxUnisonOrder] = {0.9877f, 1.0069f, 0.9929f, 1.0181f, 1.0031f,
                                            1.0129f, 0.9887f, 1.0117f, 0.9977f};

constexpr double Ln2 = 0.69314718055994530942;

// Host answers are the bits of a float in the low 32 bits.
float AnswerAsFloat(intptr_t Answer) {
  return std::bit_cast<float>(static_cast<uint32_t>(static_cast<uint64_t>(Answer)));
}

// The glide answers that mean anything: 14 inverts the portamento switch for
// the note, 15 moves its arpeggio order.
constexpr intptr_t GlideInverted = 14;
constexpr intptr_t GlideLowOrder = 15;

// The detune depth of the unison pitch control, in natural-log units per
// table factor: at 256 the widest copies lie 50 cents (distribution 0) or 75
// cents (the others) times their factor away.
double UnisonDepth(uint8_t Distribution, int32_t UnisonPitch) {
  if (Distribution == 0) return (std::pow(11.0, UnisonPitch / 256.0) - 1.0) * 5.0 * Ln2 / 1200.0;
  return (std::pow(41.0, UnisonPitch / 256.0) - 1.0) * 1.875 * Ln2 / 1200.0;
}

// The unison values every copy of a note shares.
struct TUnisonLayout {
  int32_t Order;      // 1..9
  double Depth;       // detune depth, natural-log units per table factor
  float Phase;        // phase spread
  float VolumeBlend;
  float Layers[2];    // gain of the main and the sub layer
  int32_t LayerCount;
  bool GroupMode;
};

}  // namespace

// ---------------------------------------------------------------------------
// Voice records and table blocks

TVoicePool::TVoicePool(int32_t Capacity)
    : FCapacity(std::max(Capacity, 1)),
      FRecords(std::make_unique<TPlugVoice[]>(static_cast<size_t>(FCapacity))),
      FFree(std::make_unique<TPlugVoice*[]>(static_cast<size_t>(FCapacity))),
      FFreeCount(FCapacity) {
  // Handed out from the first record on.
  for (int32_t i = 0; i < FCapacity; ++i) {
    FRecords[i].Pooled = false;
    FFree[i] = &FRecords[FCapacity - 1 - i];
  }
}

TPlugVoice* TVoicePool::Take() {
  if (FFreeCount == 0) return nullptr;
  TPlugVoice* voice = FFree[--FFreeCount];
  voice->Pooled = true;
  return voice;
}

void TVoicePool::Give(TPlugVoice* Voice) {
  if (!Owns(Voice)) return;
  Voice->Pooled = false;
  FFree[FFreeCount++] = Voice;
}

bool TVoicePool::Owns(const TPlugVoice* Voice) const {
  const auto address = reinterpret_cast<uintptr_t>(Voice);
  const auto first = reinterpret_cast<uintptr_t>(FRecords.get());
  const auto end = reinterpret_cast<uintptr_t>(FRecords.get() + FCapacity);
  if (address < first || address >= end) return false;
  if ((address - first) % sizeof(TPlugVoice) != 0) return false;
  return Voice->Pooled;
}

void TTestPlug::InitVoiceResources() {
  InitShapeModule();
  VoicePool = std::make_unique<TVoicePool>(VoicePoolSize);
  VoiceList.SetCapacity(VoicePoolSize);
  TableWork = std::make_unique<TShapeTableWork>();
  // Every operator slot of the pool may hold one pitch table or one string.
  AddShapeTableBlocks(ShapeSmallOrder, VoicePoolSize * OperatorCount);
}

void TTestPlug::DoneVoiceResources() {
  while (VoiceList.Count() > 0) {
    TPlugVoice* main = nullptr;
    for (int32_t i = 0; i < VoiceList.Count() && !main; ++i) {
      auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
      if (!v->First) main = v;
    }
    if (!main) break;
    FreeVoice(main);
  }
  for (int32_t op = 0; op < OperatorCount; ++op) {
    ReleaseShape(Modules[op].Shape);
    Modules[op].Shape = nullptr;
  }
  RemoveShapeTableBlocks(ShapeSmallOrder, VoicePoolSize * OperatorCount);
  SetHighQualityBlocks(false);
  DoneShapeModule();
}

void TTestPlug::SetHighQualityBlocks(bool On) {
  const int32_t wanted = On ? VoicePoolSize * OperatorCount : 0;
  if (wanted > HighQualityBlocks) AddShapeTableBlocks(ShapeBigOrder, wanted - HighQualityBlocks);
  else if (wanted < HighQualityBlocks) RemoveShapeTableBlocks(ShapeBigOrder, HighQualityBlocks - wanted);
  HighQualityBlocks = wanted;
}

// ---------------------------------------------------------------------------
// Note start

intptr_t TTestPlug::TriggerVoice(TVanticVoiceParams* Params, intptr_t HostTag) {
  // Without the signal-processing library no shape stands to play.
  if (!Params || !IPPLibraryComplete() || !VoicePool) return 0;
  const int32_t* main = Settings.MainParams;

  TUnisonLayout u;
  // The parameter model holds the order to 1..9; a value set any other way
  // is held there too, since it divides and counts the copies.
  u.Order = std::clamp(main[11], 1, MaxUnisonOrder);
  u.LayerCount = main[15] != 0 ? 2 : 1;
  const int32_t needed = u.Order * u.LayerCount;

  // 1. Voice limit.
  const int32_t limit = VoiceLimit.load(std::memory_order_relaxed);
  if (limit > 0 && MainVoiceCount >= limit) {
    int32_t count = 0;
    TPlugVoice* oldest = nullptr;
    for (int32_t i = 0; i < VoiceList.Count(); ++i) {
      auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
      if (v->Age < 0) continue;
      ++count;
      if (!oldest || v->Age > oldest->Age) oldest = v;
    }
    if (oldest && count >= limit) EndVoice(oldest);
  }
  // A full pool: the new note takes the records of the oldest voices, which
  // end at once, so the newest notes always sound; a note that needs more
  // records than the pool holds is refused and ends nothing.
  if (needed > VoicePool->Capacity()) return 0;
  while (needed > VoicePool->FreeCount()) {
    TPlugVoice* oldest = OldestMainVoice();
    if (!oldest) return 0;
    Host->Table->VoiceEnded(Host, oldest->HostTag, 0);
    FreeVoice(oldest);
  }

  // 2. Glide.
  const intptr_t glideAnswer = Host->Table->VoiceDispatcher(Host, HostTag, PVD_GlideInvert, 0, 0);
  const bool portaOn = OptionBytes[PortaOnByte] != 0;
  const bool glide = ((glideAnswer == GlideInverted) != portaOn) && !GlideMemoryNone();
  const float pitch = static_cast<float>(MasterPitchCents) + VoiceParam(Params->RelPitch);
  const float keyPitch = glide && PortaTrackOrigin ? LastPitch : pitch;
  float key = keyPitch * 0.01f + 60.0f;
  if (!(key > 0.0f)) key = 0.0f;

  // 3. Velocity: 0..1, nothing that is not a number.
  float velocity = AnswerAsFloat(Host->Table->VoiceDispatcher(Host, HostTag, PVD_Velocity, 0, 0));
  velocity = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
  float attackScale = 1.0f, attackTime = 0.0f;
  if (VelToAttack != 0) {
    attackScale = 2.0f - 2.0f * velocity;
    attackTime = velocity;
  }
  if (!VelToVolume) Host->Table->VoiceDispatcher(Host, HostTag, PVD_Query6, 0, 0);

  // 4. One voice per key.
  if (LoadOption(Settings.OneVoicePerKey) && MainVoiceCount > 0) {
    const int32_t k = Round(key);
    for (int32_t i = VoiceList.Count() - 1; i >= 0; --i) {
      auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
      if (v->Key == k && v->State < VoiceEnding) EndVoice(v);
    }
  }

  // 5. Unison values.
  const int32_t n = u.Order;
  const uint8_t distribution = std::min<uint8_t>(UnisonDistribution, 3);
  u.Depth = UnisonDepth(distribution, main[14]);
  u.Phase = main[16] / 128.0f;
  u.VolumeBlend = main[13] / 128.0f;
  float g0 = 1.0f / static_cast<float>(n);
  if (n > 1) g0 = static_cast<float>(1.0 - (std::pow(3.0, 1.0 - 1.0 / n) - 1.0) * 0.5);
  if (main[15] != 0) {
    const float s = main[15] / 128.0f;
    u.Layers[0] = (1.0f - s) * g0;
    u.Layers[1] = g0 * s;
  } else {
    u.Layers[0] = g0;
    u.Layers[1] = 0.0f;
  }
  u.GroupMode = OscUnisonOnly && (n >= 2 || main[15] > 0);

  // 6. The voices.
  ArpCurvesPresent = 0;
  TPlugVoice* first = nullptr;
  TPlugVoice* previous = nullptr;
  for (int32_t layer = 0; layer < u.LayerCount; ++layer) {
    for (int32_t i = 0; i < n; ++i) {
      TPlugVoice* v = VoicePool->Take();
      const bool isFirst = first == nullptr;

      v->NoteId = Round(VoiceParam(Params->Pitch));
      if (glideAnswer == GlideLowOrder) v->NoteId -= 100000;
      const float vkey = layer > 0 ? std::max(key - 12.0f, 0.0f) : key;
      if (isFirst) {
        LastKey = key / 120.0f;
        LastVelocity = velocity;
        if (!EditorHidden) ModDisplayDirty = 1;
      }
      if (!u.GroupMode) {
        v->OscUnisonRole = 0;
        v->BufferBank = 0;
      } else {
        v->OscUnisonRole = isFirst ? -1 : 1;
        // The voice after the first fills the shared operator blocks; the
        // others add to them.
        v->BufferBank = previous != nullptr && previous == first ? 0 : 6;
      }
      v->LayerGain = u.Layers[layer];

      float pos, envVariation;
      if (n == 1) {
        v->UnisonSpread = 0.0f;
        v->SpreadGain = v->LayerGain;
        v->UnisonPanPos = 0.5f;
        v->UnisonGain = v->LayerGain;
        v->UnisonDetune = 0.0f;
        v->UnisonRatio = 1.0f;
        v->UnisonPhase = 0.0f;
        pos = 0.5f;
        envVariation = 1.0f / 128.0f;
      } else {
        v->UnisonPhase = static_cast<float>(i) / static_cast<float>(n) * u.Phase;
        pos = static_cast<float>(i) / static_cast<float>(n - 1);
        const float s = 2.0f * pos - 1.0f;
        v->UnisonSpread = v->OscUnisonRole == 0 ? s / 256.0f : 0.0f;
        // The panning control's own units: 128 spreads the copies over the
        // whole stereo field.
        v->UnisonPanPos = static_cast<float>(main[12]) * v->UnisonSpread + 0.5f;
        float a = std::fabs(s);
        v->SpreadGain = distribution != 0 && n == 2 ? v->LayerGain : 2.0f * v->LayerGain * (1.0f - a);
        v->UnisonGain = v->LayerGain * u.VolumeBlend + (1.0f - u.VolumeBlend) * v->SpreadGain;
        if (i % 2 == 1) a = -a;
        if (distribution != 0 && n % 2 == 1 && n < 2 * i) a = -a;
        const int32_t k = (i + layer) % MaxUnisonOrder;
        v->UnisonDetune = a * DetuneTable[distribution][k];
        v->UnisonRatio = static_cast<float>(std::exp(v->UnisonDetune * u.Depth));
        if (distribution == 3) {
          double x = 100000.0 * v->UnisonRatio * std::pow(static_cast<double>(u.Phase), 8);
          if (layer > 0) x *= 0.5;
          v->UnisonPhase = static_cast<float>(x - std::trunc(x));
        }
        envVariation = ((std::fabs(a) - 0.5f) * main[17] * EnvTable[k] / 128.0f + 1.0f) / 128.0f;
      }

      v->UnisonGainSaved = v->UnisonGain;
      if (v->OscUnisonRole < 0) v->UnisonGain = 1.0f;
      v->IsSubLayer = layer > 0;
      if (v->IsSubLayer) v->UnisonRatio *= 0.5f;

      const TVoiceStart start{HostTag, Params, pitch, vkey, velocity, pos,
                              envVariation, attackScale, attackTime, glide};
      SetupVoice(*v, start);

      v->LinkedCount = 0;
      v->Next = nullptr;
      if (isFirst) {
        v->First = nullptr;
        ++MainVoiceCount;
        if (LoadOption(ShowKeys) == 1) {
          v->ShownNote = Round(VoiceParam(Params->Pitch) * 0.01f);
          if (MsgQueue) MsgQueue->PostFIFOMsg(LFFIFOMsg_Key, v->ShownNote, 1);
        }
        v->Key = Round(key);
        v->Age = 0;
        first = v;
      } else {
        previous->Next = v;
        v->First = first;
        ++first->LinkedCount;
        v->Key = NoVoiceKey;
        v->Age = -1;
      }
      previous = v;
    }
  }

  // 7.
  ArpOrderDirty = ArpCurvesPresent;
  LastPitch = pitch;
  return reinterpret_cast<intptr_t>(first);
}

int32_t TTestPlug::VoiceEvent(intptr_t, int32_t, int32_t, int32_t) { return 0; }

TPlugVoice* TTestPlug::OldestMainVoice() const {
  // Ended voices (age -1) only wait for the host's kill: they go first.
  TPlugVoice* oldest = nullptr;
  int64_t oldestAge = -1;
  for (int32_t i = 0; i < VoiceList.Count(); ++i) {
    auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
    if (v->First) continue;
    const int64_t age = v->Age < 0 ? INT64_MAX : v->Age;
    if (age > oldestAge) {
      oldest = v;
      oldestAge = age;
    }
  }
  return oldest;
}

TPlugVoice* TTestPlug::VoiceOfHandle(intptr_t Voice) const {
  auto* v = reinterpret_cast<TPlugVoice*>(Voice);
  if (!VoicePool || !VoicePool->Owns(v) || v->First) return nullptr;
  return v;
}

// ---------------------------------------------------------------------------
// Release, end, kill

void TTestPlug::ReleaseVoice(intptr_t Voice) {
  if (TPlugVoice* v = VoiceOfHandle(Voice)) ReleaseVoiceChain(v);
}

void TTestPlug::ReleaseVoiceChain(TPlugVoice* Voice) {
  for (TPlugVoice* v = Voice; v; v = v->Next) {
    if (v->State < VoiceReleased) {
      v->State = VoiceReleased;
      if (v->Age >= 0) v->Age = ReleasedVoiceAge;
    }
    PrepareVoiceEnd(v);
    float r = 1.0f;
    if (RelToRelease) {
      // The release length follows the release velocity; nothing that is
      // not a number, and never a negative length.
      r = AnswerAsFloat(Host->Table->VoiceDispatcher(Host, v->HostTag, PVD_ReleaseVelocity, 0, 0));
      r = std::isfinite(r) ? std::max(r, 0.0f) : 1.0f;
    }
    for (int32_t m = 0; m < ModuleCount; ++m) {
      TOpParam& p = v->Modules[m];
      const auto& arts = Modules[m].Articulators;
      for (size_t a = 0; a < arts.size() && a < VoiceArticulators; ++a) {
        TArticulatorState& s = p.ArtStates[a];
        s.EnvState.ReleaseScale *= r;
        s.LFOState.ReleaseScale *= r;
        arts[a]->Envelope->Release(s.EnvState);
        arts[a]->LFO->Release(s.LFOState);
      }
    }
  }
}

void TTestPlug::EndVoice(TPlugVoice* Voice) {
  for (TPlugVoice* v = Voice; v; v = v->Next) {
    if (v->State < VoiceEnding) v->State = VoiceEnding;
    for (TOpParam& p : v->Modules) {
      for (TArticulatorState& s : p.ArtStates) {
        s.EnvState.Stage = StageFinished;
        s.EnvState.Phase = StageFinished;
        s.LFOState.Stage = StageFinished;
        s.LFOState.Phase = StageFinished;
      }
    }
    v->Age = -1;
  }
}

void TTestPlug::PrepareVoiceEnd(TPlugVoice* Voice) {
  if (Voice->ShownNote != NoVoiceKey) {
    if (MsgQueue) MsgQueue->PostFIFOMsg(LFFIFOMsg_Key, Voice->ShownNote, 0);
    Voice->ShownNote = NoVoiceKey;
  }
  ArpOrderDirty = ArpCurvesPresent;
}

void TTestPlug::KillVoice(intptr_t Voice) {
  if (TPlugVoice* v = VoiceOfHandle(Voice)) FreeVoice(v);
}

void TTestPlug::FreeVoice(TPlugVoice* Voice) {
  TPlugVoice* v = Voice;
  while (v) {
    TPlugVoice* next = v->Next;
    PrepareVoiceEnd(v);
    for (int32_t op = 0; op < OperatorCount; ++op) {
      TOpParam& p = v->Modules[op];
      if (p.PluckBlock) GiveShapeTableBlock(p.PluckBlock);
      p.PluckBlock = nullptr;
      p.PluckBuffer = p.PluckPtr = p.PluckEnd = nullptr;
      ReleaseShapeTable(Modules[op].Shape, p.TableRec);
      p.TableRec = nullptr;
      p.Table = nullptr;
    }
    if (!v->First) --MainVoiceCount;
    VoiceList.Remove(v);
    VoicePool->Give(v);
    v = next;
  }
}

void TTestPlug::KillAllVoices() {
  THostLock lock(Host);
  while (VoiceList.Count() > 0) {
    TPlugVoice* main = nullptr;
    for (int32_t i = 0; i < VoiceList.Count() && !main; ++i) {
      auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
      if (!v->First) main = v;
    }
    if (!main) break;  // every linked voice hangs off a main voice
    Host->Table->VoiceEnded(Host, main->HostTag, 0);
    FreeVoice(main);
  }
}

// ---------------------------------------------------------------------------
// Unison refresh

void TTestPlug::UpdateUnison() {
  THostLock lock(Host);
  const int32_t* main = Settings.MainParams;
  const uint8_t distribution = std::min<uint8_t>(UnisonDistribution, 3);
  const double depth = UnisonDepth(distribution, main[14]);
  const float blend = main[13] / 128.0f;
  for (int32_t i = 0; i < VoiceList.Count(); ++i) {
    auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
    if (v->OscUnisonRole == 0) v->UnisonPanPos = static_cast<float>(main[12]) * v->UnisonSpread + 0.5f;
    v->UnisonGain = v->LayerGain * blend + (1.0f - blend) * v->SpreadGain;
    v->UnisonGainSaved = v->UnisonGain;
    if (v->OscUnisonRole < 0) v->UnisonGain = 1.0f;
    v->Pitch = PitchRefresh;
    v->UnisonRatio = static_cast<float>(std::exp(v->UnisonDetune * depth));
    if (v->IsSubLayer) v->UnisonRatio *= 0.5f;
  }
}
