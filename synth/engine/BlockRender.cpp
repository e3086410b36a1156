// The block render: the host's render call cut into slices, each a full pass
// at the oversampled rate. A pass clears the mix and send blocks, renders
// every voice into them, brings both down to the effects rate, runs the
// effects chain, brings the mix down to the host rate, removes its DC and
// adds it into the host's buffer under the host's mix lock. The scratch block
// that holds the mix, send and work blocks is sized on the control thread,
// so the render never allocates and a long host call is rendered slice by
// slice.
#include <algorithm>
#include <cstdlib>

#include "dsp/DSP_IPP.h"
#include "core/SysTools.h"
#include "TestPlug.h"
#include "voice/OpOscillator.h"

void TTestPlug::SizeRenderBlocks() {
  THostLock lock(Host);
  const int32_t factor = std::max(OversampleFactor, 1);
  const int32_t slice = std::min(std::max(BlockLength, MinRenderSlice), MaxRenderFrames / factor);
  // Frames of each third, a multiple of 4.
  const int32_t frames = (slice * factor + 3) / 4 * 4;
  if (frames > ScratchSize) {
    // Mix, send and a third block for the effects, each stereo Singles.
    const size_t bytes = static_cast<size_t>(frames) * 3 * 2 * sizeof(float);
    if (auto* block = static_cast<float*>(std::malloc(bytes))) {
      FreeScratchBuffer();
      ScratchBuffer = block;
      ScratchSize = frames;
    }
  }
  // A block that could not grow renders the slices that fit into it.
  RenderSliceFrames = std::min(slice, ScratchSize / factor);
  MixBuf = ScratchBuffer;
  SendBuf = ScratchBuffer ? ScratchBuffer + 2 * static_cast<size_t>(ScratchSize) : nullptr;
  WorkBlock = ScratchBuffer ? ScratchBuffer + 4 * static_cast<size_t>(ScratchSize) : nullptr;
}

void TTestPlug::RenderGenerator(float* Buffer, int32_t* Length) {
  ApplyDefaultMXCSR();
  if (!Buffer || !Length) return;
  // Without the whole library no voice has started, and nothing may call
  // into it.
  if (!IPPLibraryComplete() || RenderSliceFrames <= 0) return;
  const int32_t frames = *Length;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(RenderSliceFrames, frames - done);
    RenderSlice(Buffer + 2 * static_cast<size_t>(done), n, done);
    done += n;
  }
}

void TTestPlug::RenderSlice(float* Buffer, int32_t N, int32_t HostFrame) {
  // The voices run at the render rate: Length counts its frames, then those
  // of the effects rate, and ends at the host's count again.
  int32_t length = N * OversampleFactor;
  ippsZero_64s(reinterpret_cast<Ipp64s*>(MixBuf), length);
  UpdateEffectTail(length);
  ippsZero_64s(reinterpret_cast<Ipp64s*>(SendBuf), length);
  if (ArpOrderDirty) {
    ArpOrderDirty = 0;
    UpdateArpeggioOrder();
  }

  // Every voice from the last entry to the first, up to VoiceLaneWidth
  // neighbours that render together at a time. A host that kills a voice
  // inside VoiceEnded removes it and its linked voices, which lie at or above
  // the index, so the walk goes on from what is left below.
  for (int32_t i = VoiceList.Count() - 1; i >= 0;) {
    TPlugVoice* voices[MaxVoiceLanes];
    voices[0] = static_cast<TPlugVoice*>(VoiceList.Items(i));
    int32_t count = 1;
    if (VoiceRendersWith(*voices[0], *voices[0])) {
      while (count < VoiceLaneWidth && i - count >= 0) {
        auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i - count));
        if (!VoiceRendersWith(*voices[0], *v)) break;
        voices[count++] = v;
      }
    }
    RenderVoices(voices, count, length);
    i = std::min(i - count, VoiceList.Count() - 1);
  }
  // The clock wraps around as a 32-bit counter.
  SampleClock = static_cast<int32_t>(static_cast<uint32_t>(SampleClock) + static_cast<uint32_t>(length));
  AdvanceGlobalCurves(length);

  // Down to the effects rate: the mix on a copy of the count, the send on
  // the count itself.
  if (OversampleStages > EffectsStages) {
    int32_t count = length;
    MixOversampler.Downsample(MixBuf, EffectsStages, OversampleStages - 1, count);
    SendOversampler.Downsample(SendBuf, EffectsStages, OversampleStages - 1, length);
  }
  RenderEffects(MixBuf, SendBuf, WorkBlock, length, HostFrame);
  // Down to the host rate.
  if (EffectsStages > 0) MixOversampler.Downsample(MixBuf, 0, EffectsStages - 1, length);
  RemoveGlobalDC(MixBuf, length);

  // Each reduction halves the count exactly, so length is N again here.
  Host->Table->LockMix(Host);
  ippsAdd_32f_I(MixBuf, Buffer, 2 * N);
  Host->Table->UnlockMix(Host);
}
