// The effect-rate part of the block render: the effect tail, the global LFO
// advance, the chain of mixing equalizer, chorus, mixer-track send, delay
// lines and reverb, the arpeggio order of the held notes and the global DC
// removal. The block render calls these for each slice on the audio thread;
// the objects they run were made on the control thread, so nothing here
// allocates or locks anything but the host's mix lock.
#include <algorithm>
#include <cstddef>

#include "dsp/DSP_IPP.h"
#include "core/SysTools.h"
#include "TestPlug.h"

void TTestPlug::UpdateEffectTail(int32_t N) {
  // While voices sound the effects take input; after the last one has gone
  // they go on for the tail, so that the chorus and the delays empty.
  if (!EffectsSendActive)
    EffectTail = 0;
  else if (VoiceList.Count() > 0)
    EffectTail = EffectTailLength;
  else if (EffectTail > 0)
    EffectTail -= N;
}

void TTestPlug::AdvanceGlobalCurves(int32_t N) {
  if (GlobalLFOs.empty() || N <= 0) return;
  // The LFO steps count control ticks; the shared phase wraps at 32 bits.
  const double ticks = static_cast<double>(N) / ControlBlock;
  for (TMLFO* lfo : GlobalLFOs) lfo->GlobalPhase += static_cast<uint32_t>(FastRound64(ticks * lfo->PhaseStep));
}

void TTestPlug::RenderEffects(float* Mix, float* Send, float* Work, int32_t N, int32_t HostFrame) {
  if (N <= 0) return;
  const int32_t values = 2 * N;

  // The equalizer on the send only, or on the dry mix before the effects
  // join it.
  if (MixEQMode == 3)
    ProcessMixEQ(Send, N);
  else if (MixEQMode == 2)
    ProcessMixEQ(Mix, N);

  if (Flanger) {
    if (EffectTail > 0) {
      Flanger->WriteInput(Send, N);
      Flanger->Process(Work, N);
      ippsAdd_32f_I(Work, Mix, values);
      if (ChorusToSend) ippsAdd_32f_I(Work, Send, values);
    } else {
      // Idle, the modulation keeps its pace.
      Flanger->AdvancePhases(N);
    }
  }

  // The send to the host's mixer track, at the host rate.
  if (Settings.SendTrack >= 0 && EffectTail > 0) {
    const float* source = Send;
    int32_t count = N;
    if (EffectsStages > 0) {
      ippsCopy_32f(Send, Work, values);
      TrackOversampler.Downsample(Work, 0, EffectsStages - 1, count);
      source = Work;
    }
    // A track the host does not offer gets nothing.
    if (float* track = Host->Table->GetMixBuffer(Host, Settings.SendTrack)) {
      Host->Table->LockMix(Host);
      ippsAddProductC_32f(source, SendTrackGain, track + 2 * static_cast<ptrdiff_t>(HostFrame), 2 * count);
      Host->Table->UnlockMix(Host);
    }
  }

  // The delay lines take the send while the tail lasts; a serial line feeds
  // the lines after it and the reverb through the send, and keeps them fed.
  int32_t tail = EffectTail;
  for (TDelayRecord& d : Delays) {
    if (!d.Line) continue;
    TDelay_32FS& line = *d.Line;
    if (tail > 0) {
      line.MixChannel(Send, N, line.RingPos(line.WritePtr, d.OffsetL));
      line.MixChannel(Send + 1, N, line.RingPos(line.WritePtr, 4 + int64_t{d.OffsetR}));
    }
    line.Process(d.FeedbackMode, Work, N);
    float* destination = Mix;
    if (d.Active) {
      destination = Send;
      tail = EffectTailLength;
    }
    if (d.OutputGain == 1.0f)
      ippsAdd_32f_I(Work, destination, values);
    else
      ippsAddProductC_32f(Work, d.OutputGain, destination, values);
  }

  // The reverb takes the send in mono and gives it back in stereo; it rings
  // out whatever the tail says.
  if (Reverb) {
    StereoToMonoSum(Send, Work, N);
    Reverb->Process(Work, Send, N);
    ippsAddProductC_32f(Send, ReverbWet, Mix, values);
  }

  // The equalizer on the sum of the dry mix and the effects.
  if (MixEQMode == 1) ProcessMixEQ(Mix, N);
}

void TTestPlug::ProcessMixEQ(float* Buffer, int32_t N) {
  if (N <= 0) return;
  for (TMixEQBand& band : MixEQ) {
    if (band.Counter == 0) continue;
    BiquadStereo(band.Filter, band.Filter.State, Buffer, N, Buffer);
    // A band switched off rings out for its count of samples, then stops
    // with its memory cleared.
    if (band.Counter > 0) {
      band.Counter -= N;
      if (band.Counter <= 0) {
        band.Counter = 0;
        std::fill(std::begin(band.Filter.State), std::end(band.Filter.State), 0.0);
      }
    }
  }
}

void TTestPlug::UpdateArpeggioOrder() {
  if (MainVoiceCount <= 0) return;

  // The distinct note ids of the held main voices, ascending, or descending
  // when the order is inverted.
  const bool inverted = InvertArp != 0;
  int32_t count = 0;
  for (int32_t i = 0; i < VoiceList.Count(); ++i) {
    const auto* v = static_cast<const TPlugVoice*>(VoiceList.Items(i));
    if (v->State >= VoiceReleased || v->First) continue;
    const int32_t id = v->NoteId;
    int32_t at = count;
    bool present = false;
    for (int32_t k = 0; k < count; ++k) {
      if (ArpOrder[k] == id) {
        present = true;
        break;
      }
      if ((ArpOrder[k] > id) != inverted) {
        at = k;
        break;
      }
    }
    if (present || count == VoicePoolSize) continue;
    std::copy_backward(ArpOrder + at, ArpOrder + count, ArpOrder + count + 1);
    ArpOrder[at] = id;
    ++count;
  }
  ArpOrderCount = count;

  // Each voice's place in the order; a voice whose note is not held (or is
  // the last one) takes the last place.
  for (int32_t i = 0; i < VoiceList.Count(); ++i) {
    auto* v = static_cast<TPlugVoice*>(VoiceList.Items(i));
    if (v->State > VoiceReleased) continue;
    int32_t index = std::max(count - 1, 0);
    for (int32_t k = 0; k < count - 1; ++k) {
      if (ArpOrder[k] == v->NoteId) {
        index = k;
        break;
      }
    }
    for (TOpParam* p : v->ArtList) {
      for (int32_t a : p->ActiveArts) {
        const TOpArticulator& art = *Modules[p->Index].Articulators[a];
        TArticulatorState& s = p->ArtStates[a];
        art.Envelope->SetArpCounter(s.EnvState, index, count);
        art.LFO->SetArpCounter(s.LFOState, index, count);
      }
    }
  }
}

void TTestPlug::RemoveGlobalDC(float* Mix, int32_t N) {
  if (GlobalDCRemoval && N > 0) TwoPoleHPBlockStereo(DCFilter, Mix, Mix, N);
}
