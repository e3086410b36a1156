#pragma once
// The synthesizer's reverb: an object that keeps the settings, the memory of
// twelve delay lines and a pre-delay line and the coefficients derived from
// the settings and the rate, and hands itself, as the C record that
// Reverb.so reads, to the library's processing entry point.
//
// The engine writes the settings, calls AllocateLines after a change of Rate
// or PreDelay and sets Dirty after any other change; Process recomputes the
// coefficients before the next block. When Reverb.so is missing or lacks its
// entry point the reverb is silent: Process fills Dst with zeros.
#include <cstdint>
#include <string>
#include <vector>

#include "ReverbRecord.h"

// The lengths of the twelve delay lines and of the output taps at 20000 Hz.
inline constexpr int32_t ReverbLineTable[REVERB_LINE_COUNT] = {
    142, 107, 379, 277, 672, 4453, 1800, 3720, 908, 4217, 2656, 3163};
inline constexpr int32_t ReverbTapTableA[REVERB_TAP_COUNT] = {266, 2974, 1913, 2496,
                                                              1690, 187, 1566};
inline constexpr int32_t ReverbTapTableB[REVERB_TAP_COUNT] = {353, 3627, 1728, 3173,
                                                              1811, 335, 621};
inline constexpr int32_t ReverbTableRate = 20000;

// The ranges the reverb object holds its settings to: the lengths are
// allocated for Room 100, a Diffusion outside 0..100 would give all-pass
// gains above 1, and Decay (in samples) is 0.1 to 20 seconds of the rate.
inline constexpr int32_t ReverbMaxRoom = 100;
inline constexpr int32_t ReverbMaxDiffusion = 100;
inline constexpr double ReverbMinDecaySeconds = 0.1;
inline constexpr double ReverbMaxDecaySeconds = 20.0;

// Loads ProgramFolder + "Reverb.so" by absolute path and binds its entry
// point, unless it is loaded already. A library that is missing or lacks the
// entry point is closed again and counts as not loaded, so the next call
// tries again. Answers whether the entry point is bound.
bool LoadReverbLibrary(const std::string& ProgramFolder);
// Unbinds and closes the library and re-applies the floating-point state of
// this thread (the library's unload may have changed it). Also runs when the
// plugin library unloads.
void FreeReverbLibrary();
// Whether the processing entry point is bound.
bool ReverbLibraryLoaded();

// The object is its record: the library gets the record part of the object
// and reads it by the record's layout.
class TBaseReverb : public TReverbRecord {
 public:
  // Rate 44100, no line memory, Dirty set; loads the library from
  // ProgramFolder.
  explicit TBaseReverb(const std::string& ProgramFolder);
  virtual ~TBaseReverb();
  TBaseReverb(const TBaseReverb&) = delete;
  TBaseReverb& operator=(const TBaseReverb&) = delete;

  virtual void AllocateLines() = 0;
  virtual void AssignBuffers() = 0;

 protected:
  std::vector<float> LineMemory;  // the storage behind Lines
};

class TVanticReverb : public TBaseReverb {
 public:
  // The default settings, then AllocateLines.
  explicit TVanticReverb(const std::string& ProgramFolder);

  // Sizes every line for Room 100 at Rate, and the pre-delay for PreDelay;
  // reallocates the memory and clears it. Not for the audio thread.
  void AllocateLines() override;
  // Allocates BufferLength Singles and points the lines into them.
  void AssignBuffers() override;
  // Zeroes the line memory and the library's running state.
  void Clear();
  // Derives the lengths and coefficients from the settings and the rate and
  // clears Dirty. Room, Diffusion and Decay are held to their ranges in place.
  void Recompute();
  // Replaces Count frames of Dst (interleaved stereo) with the reverb of the
  // mono Src (not overlapping Dst); recomputes first when Dirty. Without the
  // library's entry point Dst is zeroed.
  void Process(const float* Src, float* Dst, int32_t Count);
};
