#pragma once
// TTempoDetectorEx, the system's own tempo detector: it reduces a sample to
// an onset envelope at 4410 Hz and searches tempo and beat phase
// exhaustively, then the bar phase of the beat.
#include <cstdint>
#include <memory>

#include "sample/WAV.h"

class TTempoDetectorEx {
 public:
  int32_t Decimation = 10;
  int32_t FFTSize = 0;                      // 128 once a detection ran
  TWAVSample* Sample = nullptr;             // the analysed sample, not owned
  std::unique_ptr<TWAVSample> WorkSample;   // the onset envelope, mono float at 4410 Hz
  double Tempo = 0.0;                       // BPM
  double Downbeat = 0.0;                    // the first downbeat, in beats from the start

  TTempoDetectorEx();
  ~TTempoDetectorEx();

  // Sets Tempo and Downbeat; both 0 for a sample under one second.
  void Detect(TWAVSample* Sample);
  // Writes the result into Sample: its tempo, and Mode 1 aligns the first
  // downbeat to a bar by silence at the start, Mode 2 marks the downbeat.
  // Nothing changes while Tempo is not above 0.
  void ApplyToSample(int32_t Mode);

  // The mean envelope value at the beat positions of tempo T from phase P
  // (in beats); -1 for a negative P.
  double Score(double T, double P) const;

 private:
  void BuildEnvelope();
  void AdaptEnvelope();
  void Search();
};
