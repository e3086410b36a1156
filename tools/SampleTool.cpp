// tavmir-sample: drives the sample layer from the command line.
//   tavmir-sample info FILE
//   tavmir-sample convert IN OUT [--format 16|float]
// Standard output carries only the command's result; diagnostics go to
// stderr. Exit codes: 0 success, 1 a file that cannot be loaded or saved,
// 2 a usage error.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/AllTools.h"
#include "core/Startup.h"
#include "dsp/DSP_IPP.h"
#include "formats/SmpLoader.h"
#include "formats/SmpLoader_WavPack.h"
#include "sample/WAV.h"
#include "sample/WAVFiles.h"
#include "sample/WAVUnit.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "tavmir-sample: %s\n", message.c_str());
  return ExitFailure;
}

int Usage(const std::string& message) {
  std::fprintf(stderr,
               "tavmir-sample: %s\n"
               "usage: tavmir-sample info FILE\n"
               "       tavmir-sample convert IN OUT [--format 16|float]\n",
               message.c_str());
  return ExitUsage;
}

const char* LoadFailureText(const std::string& fileName, int32_t result) {
  if (result == SampleFileUnknown) return "not a sample file type this tool reads";
  if (GetSampleFileKind(fileName) != SampleFileWAV) return "the file cannot be read";
  switch (result) {
    case WAVCannotOpen: return "the file cannot be opened";
    case WAVNotWave: return "not a WAV file, or no audio data";
    case WAVCannotConvert: return "the audio data cannot be converted";
    case WAVCannotMap: return "the file cannot be mapped (empty or unreadable)";
    default: return "the file cannot be read";
  }
}

bool Load(TWAVSample& sample, const std::string& fileName) {
  const int32_t result = LoadSample(sample, fileName);
  if (result == 0) return true;
  Fail("cannot load \"" + fileName + "\": " + LoadFailureText(fileName, result));
  return false;
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

int Info(const std::string& fileName) {
  TWAVSample sample;
  if (!Load(sample, fileName)) return ExitFailure;
  std::string format;
  sample.GetFormatText(1, format);
  std::printf("Format: %s\n", format.c_str());
  std::printf("Channels: %d\n", sample.Channels);
  std::printf("Rate: %s\n", Number(sample.SampleRate).c_str());
  std::printf("Frames: %d\n", sample.Length);
  if (sample.Loop.Start >= 0)
    std::printf("Loop: %d %d%s\n", sample.Loop.Start, sample.Loop.End,
                sample.LoopBidirectional ? " bidirectional" : "");
  else
    std::printf("Loop: none\n");
  std::printf("Regions: %zu\n", sample.Regions.size());
  for (size_t i = 0; i < sample.Regions.size(); ++i) {
    const TWAVRegion& r = sample.Regions[i];
    std::printf("Region: %d %d %d %s\n", r.Kind, r.Start, r.End == MaxInt ? -1 : r.End,
                sample.GetRegionName(static_cast<int32_t>(i)).c_str());
  }
  std::printf("Tempo: %s\n", Number(sample.Tempo > 0.0 ? sample.Tempo : 0.0).c_str());
  std::printf("RootNote: %d\n", sample.RootNote);
  std::printf("FineTune: %s\n", Number(sample.FineTune).c_str());
  std::printf("Title: %s\n", sample.Title.c_str());
  return ExitSuccess;
}

// The writers by the output's extension.
enum class TOutputKind { WAV, WavPack, None };

TOutputKind OutputKind(const std::string& fileName) {
  const std::string ext = ExtractFileExtUpper(fileName);
  if (ext == ".WAV") return TOutputKind::WAV;
  if (ext == ".WV") return TOutputKind::WavPack;
  return TOutputKind::None;
}

int Convert(const std::string& in, const std::string& out, int format) {
  const TOutputKind kind = OutputKind(out);
  if (kind == TOutputKind::None)
    return Fail("cannot save \"" + out + "\": only .wav and .wv files can be written");
  TWAVSample sample;
  if (!Load(sample, in)) return ExitFailure;
  try {
    if (format >= 0) sample.ConvertFormat(sample.Channels, static_cast<uint8_t>(format), false, false);
    if (kind == TOutputKind::WAV) {
      SaveWAVFile(sample, out);
    } else if (SaveWavPackFile(sample, out, 0) != WavPackSaved) {
      return Fail("cannot save \"" + out + "\": the WavPack file cannot be written");
    }
  } catch (const std::exception& e) {
    return Fail("cannot save \"" + out + "\": " + e.what());
  }
  return ExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  const std::string& command = args[0];
  if (command == "info") {
    if (args.size() != 2) return Usage("info takes one file");
  } else if (command == "convert") {
    if (args.size() != 3 && args.size() != 5) return Usage("convert takes IN, OUT and an optional --format");
    if (args.size() == 5 && (args[3] != "--format" || (args[4] != "16" && args[4] != "float")))
      return Usage("--format takes 16 or float");
  } else {
    return Usage("unknown command \"" + command + "\"");
  }
  StartFoundation();
  if (!LoadIPPLibrary()) return Fail("cannot load the signal-processing library " + ResolvedIPPLibraryPath());
  if (command == "info") return Info(args[1]);
  const int format = args.size() == 5 ? (args[4] == "16" ? 0 : 1) : -1;
  return Convert(args[1], args[2], format);
}
