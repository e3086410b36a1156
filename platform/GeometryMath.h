#pragma once
// The few maths routines the system takes from a geometry library. None raises
// an exception: domain errors answer NaN (a negative base with a non-integer
// exponent, an arc sine outside -1..1).
#include "Rounding.h"

double Log10(double x);
float Log10(float x);
double Power(double base, double exponent);
float Power(float base, float exponent);
void SinCos(double angle, double& s, double& c);
void SinCos(float angle, float& s, float& c);
double ArcSin(double x);
float ArcSin(float x);
double Tan(double x);
float Tan(float x);
double Sinh(double x);
float Sinh(float x);
