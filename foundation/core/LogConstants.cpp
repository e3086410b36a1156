#include "LogConstants.h"

#include <cmath>

double LnTwo = 0.0;
double InvLnTwo = 0.0;
double HalfLnTwo = 0.0;
double LnSemitone = 0.0;
double LnCent = 0.0;
double InvLnSemitone = 0.0;
float LnEleven = 0.0f;
float InvLnEleven = 0.0f;
float LnThree = 0.0f;
float DBToNeper = 0.0f;

void InitLogConstants() {
  const double ln2 = std::log(2.0);
  LnTwo = ln2;
  InvLnTwo = 1.0 / ln2;
  HalfLnTwo = ln2 / 2.0;
  LnSemitone = ln2 / 12.0;
  LnCent = ln2 / 1200.0;
  InvLnSemitone = 12.0 / ln2;
  LnEleven = static_cast<float>(std::log(11.0));
  InvLnEleven = static_cast<float>(1.0 / std::log(11.0));
  LnThree = static_cast<float>(std::log(3.0));
  DBToNeper = static_cast<float>(std::log(10.0) / 20.0);
}

double NoteToFreq(double Note) { return 440.0 * std::exp((Note - 57.0) * LnSemitone); }

double Log2(double X) { return std::log(X) * InvLnTwo; }
