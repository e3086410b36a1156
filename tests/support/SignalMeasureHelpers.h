#pragma once
// Measurements on plain sample arrays for tests that judge sound: the
// frequency of the strongest component in a band, and the decay time of an
// impulse response.
#include <vector>

// X times a four-term Blackman-Harris window.
std::vector<double> BlackmanHarris(std::vector<double> x);
// The magnitude of X at F by the Goertzel recursion.
double Magnitude(const std::vector<double>& x, double f, double rate);
// The frequency of the strongest component of X between Low and High, on a
// 0.05 Hz grid, X windowed first.
double PeakBetween(const std::vector<double>& x, double rate, double low, double high);
// Schroeder backward integration of the energy of all Channels together and
// the RT60 of a straight-line fit of the decay curve from -5 to -35 dB (T30),
// in seconds; 0 when the curve does not fall that far.
double RT60(const std::vector<std::vector<double>>& channels, double rate);
