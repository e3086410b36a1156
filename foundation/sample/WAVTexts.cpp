// The buffer's texts and its time, tempo and pitch arithmetic.
#include <cmath>

#include "WAV.h"
#include "Rounding.h"
#include "core/AllTools.h"

std::string TWAVSample::GetTitle() const { return Title.empty() ? ExtractFileBaseName(FileName) : Title; }

void TWAVSample::GetFormatText(int32_t Kind, std::string& S) const {
  if (Kind != 0 && Kind != 1) return;
  std::string text = std::to_string(Round(SampleRate)) + "Hz, " +
                     FormatNames[SampleFormat < SampleFormatCount ? SampleFormat : 0] + " " +
                     ChannelNames[Channels <= 2 ? Channels : 0] + ", " + SecondsToText(Length / SampleRate);
  if (Kind == 1) {
    S = text;
    return;
  }
  const std::string title = GetTitle();
  S = (title.empty() ? "(" : title + " (") + text + ")";
}

namespace {

double TempoOr(double tempo, double defaultTempo) { return tempo > 0.0 ? tempo : defaultTempo; }

}  // namespace

double TWAVSample::BeatsToFrames(double Beats, double DefaultTempo) const {
  return Beats * SampleRate * 60.0 / TempoOr(Tempo, DefaultTempo);
}

double TWAVSample::FramesToBeats(double Frames, double DefaultTempo) const {
  return Frames * TempoOr(Tempo, DefaultTempo) / (SampleRate * 60.0);
}

void TWAVSample::SolveBeatsTempo(double& Beats, double& Tempo, double Frames) const {
  if (Tempo <= 0.0)
    Tempo = Frames > 0.0 ? SampleRate * Beats * 60.0 / Frames : 0.0;
  else
    Beats = Frames * Tempo / (SampleRate * 60.0);
}

void TWAVSample::SetBeatCount(double Beats) {
  if (Length >= 1) {
    Tempo = 0.0;
    SolveBeatsTempo(Beats, Tempo, Length);
  } else {
    Tempo = -Beats;
  }
}

void TWAVSample::ResolveTempo() {
  if (Tempo < 0.0) SetBeatCount(-Tempo);
  if (Tempo <= 0.0) {
    Tempo = 0.0;
    TempoSync = false;
  }
}

double TWAVSample::GetRootPeriod() const {
  const double note = RootNote + FineTune / 100.0;
  return SampleRate / (440.0 * std::exp2((note - 57.0) / 12.0));
}
