// The engine's answers to the host's messages and events, and the rates they
// set: sample rate, oversampling, control rate, time base and the LFOs' song
// synchronisation.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Rounding.h"
#include "TestPlug.h"

namespace {

// A host value as a 32-bit integer, held to the integer range.
int32_t HostInt(intptr_t Value) {
  if (Value < INT32_MIN) return INT32_MIN;
  if (Value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(Value);
}

bool ValidSampleRate(intptr_t Rate) {
  return Rate >= TTestPlug::MinSampleRate && Rate <= TTestPlug::MaxSampleRate;
}

}  // namespace

intptr_t TTestPlug::Dispatcher(int32_t ID, int32_t Index, intptr_t Value) {
  if (const intptr_t answer = TVanticPlugBridge::Dispatcher(ID, Index, Value)) return answer;

  switch (ID) {
    case HPM_ShowEditor: {
      const bool hide = Value == 0;
      {
        THostLock lock(Host);
        EditorHidden = hide ? 1 : 0;
        // Notes posted for a keyboard nobody sees any more are dropped.
        if (hide && MsgQueue) MsgQueue->ClearFIFO();
      }
      if (EditorForm) {
        if (hide) {
          EditorForm->ReleaseAllKeys();
          EditorForm->AnimTimerTimer();
        }
        // The panel goes into the host's window, or back into the form.
        SetEditorHandle(EditorForm->PlaceEditorPanel(Value));
        EditorAnimations = EditorForm->UpdateAnimationFlag() ? 1 : 0;
      }
      return 0;
    }

    case HPM_SetFlags: {
      const uint8_t quality = (Value & HPM_FLAG_RENDER_QUALITY) ? 1 : 0;
      if (quality == RenderQuality) return 0;
      {
        THostLock lock(Host);
        RenderQuality = quality;
      }
      ApplyOversampling();
      UpdateVoiceModulation();
      {
        THostLock lock(Host);
        for (int32_t op = 0; op < OperatorCount; ++op) Modules[op].RenderQuality = RenderQuality;
        if (RenderQuality) SetHighQualityBlocks(true);
      }
      // Each rebuild takes the lock only for the swap.
      for (int32_t op = 0; op < OperatorCount; ++op) RebuildShape(op);
      if (!RenderQuality) {
        THostLock lock(Host);
        SetHighQualityBlocks(false);
      }
      return 0;
    }

    case HPM_Reset: {
      THostLock lock(Host);
      // Every effect starts again from silence.
      for (TDelayRecord& d : Delays)
        if (d.Line) d.Line->Clear();
      if (Reverb) Reverb->Clear();
      if (Flanger) Flanger->Restart();
      MixOversampler.Reset();
      SendOversampler.Reset();
      TrackOversampler.Reset();
      ResetMixEQState();
      SampleClock = 0;
      ClearFilterState(DCFilter);
      ClearGlideMemory();
      return 0;
    }

    case HPM_SetBlockLength: {
      // A negative length would leave the echo rings less room than a block.
      // One hold of the lock over the whole change, so that no render sees
      // the new slices before the rings have room for them.
      const int32_t frames = HostInt(Value);
      THostLock lock(Host);
      BlockLength = frames < 0 ? 0 : frames;
      SizeRenderBlocks();
      UpdateDelays();
      UpdateReverb();
      UpdateChorus();
      return 0;
    }

    case HPM_SetSampleRate:
      if (ValidSampleRate(Value)) {
        THostLock lock(Host);
        SetSampleRate(static_cast<int32_t>(Value));
      }
      return 0;

    case HPM_Query7:
      return 2;

    case HPM_SongEvent11:
    case HPM_SongEvent13:
      SyncLFOsToSong();
      return 0;

    case HPM_SetSongSync: {
      {
        THostLock lock(Host);
        SongSync = Value == 1 ? 1 : 0;
      }
      SyncLFOsToSong();
      return 0;
    }

    case HPM_SetTimebase: {
      const auto* base = reinterpret_cast<const TVanticTimebase*>(Value);
      if (!base) return 0;
      {
        // Ticks and the grid divisor divide the song position: values below
        // 1 keep the ones in force.
        THostLock lock(Host);
        if (base->TicksPerBeat >= 1) TicksPerBeat = base->TicksPerBeat;
        if (base->Value1 >= 1) GridDivisor = base->Value1;
      }
      if (EditorForm) EditorForm->SetTimeSig(base->Value0, GridDivisor, TicksPerBeat);
      UpdateDelays();
      UpdateArticulatorTiming();
      SyncLFOsToSong();
      return 0;
    }

    case HPM_SetTrackCount: {
      // The send selector shows SendTrack + 1 within 0..Value; a track above
      // the new maximum is lowered to it, as the selector's change does.
      const int32_t highest = std::max(HostInt(Value), 0);
      bool lowered = false;
      {
        THostLock lock(Host);
        if (int64_t{Settings.SendTrack} + 1 > highest) {
          Settings.SendTrack = highest - 1;
          lowered = true;
        }
      }
      if (lowered) UpdateEffectRouting();
      return 0;
    }

    case HPM_LoadShapeFile:
      // Value: a zero-terminated file name; the answer stays 0 either way.
      if (Value != 0) LoadShapeFromAudioFile(reinterpret_cast<const char*>(Value));
      return 0;

    case HPM_EditorCommand:
      // No editor: nothing to step.
      return 0;

    case HPM_GetParamFlags:
      return GetParamFlags(Index);

    case HPM_ReadDX7File: {
      const char* file = reinterpret_cast<const char*>(Value);
      if (!file) return 0;
      return ReadDX7SysexFile(file) ? DX7Loader.Count() : 0;
    }

    case HPM_ConvertDX7Voice:
      return ConvertDX7Preset(Index) ? 1 : 0;

    default:
      return 0;
  }
}

int32_t TTestPlug::ProcessEvent(int32_t EventID, int32_t EventValue, int32_t Flags) {
  TVanticPlugBridge::ProcessEvent(EventID, EventValue, Flags);
  if (EventID != PE_Tempo) return 0;

  // A tempo that is not a positive number would divide the delay and
  // pre-delay lengths and the song position by nothing; the rest is held to
  // what a song can have.
  const float tempo = std::bit_cast<float>(EventValue);
  if (!std::isfinite(tempo) || tempo <= 0.0f) return 0;
  {
    THostLock lock(Host);
    Tempo = std::clamp(tempo, MinTempo, MaxTempo);
  }
  UpdateDelays();
  if (ReverbSettings.PreDelaySync) UpdateReverb();
  UpdateArticulatorTiming();
  return 0;
}

void TTestPlug::SetSampleRate(int32_t Rate) {
  if (!ValidSampleRate(Rate)) return;
  THostLock lock(Host);
  SampleRate = Rate;
  OversampledRate = Rate * OversampleFactor;
  EffectsRate = Rate * EffectsFactor;
  Renderer->SetSampleRate(OversampledRate);
  EffectsRenderer->SetSampleRate(EffectsRate);

  const double rate = Renderer->Rate;
  NoteBase = static_cast<float>(523.2511306 / rate);
  SoftenUnit = static_cast<float>(96.0 * (rate / 44100.0) * (rate / 44100.0));
  EQBandFrames = EffectsRate / 5;
  BuildSVFTables();

  UpdateMixEQ();
  SetControlRate(ControlDividers[ControlRateChoice() > 0 ? 1 : 0]);
  UpdateDelays();
  UpdateReverb();
  UpdateChorus();
  for (int32_t op = 0; op < OperatorCount; ++op) UpdateOperator(op);

  // The global DC-removal filter.
  DCFilter.C = static_cast<float>(1.0070235 / SampleRate);
  DCFilter.D = 0.96f;
  ClearFilterState(DCFilter);
}

void TTestPlug::SetControlRate(int32_t Divider) {
  THostLock lock(Host);
  const double t = static_cast<double>(Renderer->Rate) * Divider / 44100.0;
  ControlBlock = std::max(Round(t / 4.0) * 4, 4);
  if (ControlBlock > ControlWorkCapacity) {
    ControlWorkCapacity = ControlBlock;
    ControlWork = std::make_unique<double[]>(static_cast<size_t>(ControlWorkCount) * ControlWorkCapacity);
  }
  ControlScale = ControlBlock * Divider / (t * 96.0);
  UpdateArticulatorTiming();
  Settings.ModSmoothFactor = static_cast<float>(std::pow(0.01, ControlScale / 96.0));
}

int32_t TTestPlug::ControlRateChoice() const {
  return RenderQuality ? Settings.ControlRateRender : Settings.ControlRateLive;
}

int32_t TTestPlug::OversampleStageSetting() const {
  const int32_t stages = RenderQuality ? Settings.OversampleRender : Settings.OversampleLive;
  return std::clamp(stages, 0, MaxOversampleStages);
}

void TTestPlug::ApplyOversampling() {
  THostLock lock(Host);
  KillAllVoices();
  OversampleStages = OversampleStageSetting();
  EffectsStages = std::min(OversampleStages, 2);
  MixOversampler.SetStages(OversampleStages);
  SendOversampler.SetStages(OversampleStages);
  TrackOversampler.SetStages(OversampleStages);
  OversampleFactor = MixOversampler.Factor();
  EffectsFactor = std::min(OversampleFactor, 4);
  SetSampleRate(SampleRate);
  SizeRenderBlocks();
}

void TTestPlug::UpdateArticulatorTiming() {
  THostLock lock(Host);
  // S is about the seconds of one control tick: a free curve runs two units
  // a second, a tempo-synced one a unit a beat.
  const double s = ControlScale * 96.0 / 44100.0;
  ArtTimeFactor = s * 2.0;
  ArtTempoFactor = s * Tempo / 60.0;
  for (TOperator& m : Modules)
    for (const auto& art : m.Articulators) art->SetTimeScale(ArtTimeFactor, ArtTempoFactor);
}

void TTestPlug::SyncLFOsToSong() {
  if (!SongSync || !EditorForm) return;
  const double ticks = Host->Table->GetSongTime(Host);
  THostLock lock(Host);
  SongSyncPosition = ticks * Renderer->Rate * 240.0 /
                     (static_cast<double>(TicksPerBeat) * Tempo * ControlBlock * GridDivisor);
  for (TOperator& m : Modules)
    for (const auto& art : m.Articulators) SetLFOPhase(*art->LFO, SongSyncPosition);
}
