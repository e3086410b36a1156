// Writes the DX7 algorithm states of the program folder, Algo1.dat ..
// Algo32.dat, and the conversion note Conversion.rtf.
//
// Each state is a new instance's patch, written with the engine's own state
// writer, set up as the DX7 conversion expects it: page 0 of the matrix holds
// one non-zero cell for each connection of the algorithm and nothing else;
// every operator is a sine whose volume articulator has a five-point level
// envelope in free time (decay point 1, held at point 3 while the key is
// down) and a flat two-point keyboard map; the release does not follow the
// host's release velocity. The conversion writes the voice's values into
// exactly these cells and points. The same build gives the same bytes.
// Usage: MakeDX7Algos OUTFOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "dx7/DX7Convert.h"
#include "SilentHost.h"
#include "plugin/SynthStartup.h"
#include "state/SynthState.h"
#include "engine/TestPlug.h"
#include "abi/PlugABI.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t VolumeArticulator = 1;
constexpr int32_t Connected = 256;  // any non-zero amount: the conversion writes the real one

// One algorithm in DX7 operator numbers 1..6: "a modulates b" pairs and the
// carriers. The feedback cell comes from DX7FeedbackOperator.
struct TAlgorithm {
  std::vector<std::pair<int, int>> Modulations;
  std::vector<int> Carriers;
};

const TAlgorithm Algorithms[32] = {
    /* 1 */ {{{6, 5}, {5, 4}, {4, 3}, {2, 1}}, {1, 3}},
    /* 2 */ {{{6, 5}, {5, 4}, {4, 3}, {2, 1}}, {1, 3}},
    /* 3 */ {{{6, 5}, {5, 4}, {3, 2}, {2, 1}}, {1, 4}},
    /* 4 */ {{{6, 5}, {5, 4}, {3, 2}, {2, 1}}, {1, 4}},
    /* 5 */ {{{6, 5}, {4, 3}, {2, 1}}, {1, 3, 5}},
    /* 6 */ {{{6, 5}, {4, 3}, {2, 1}}, {1, 3, 5}},
    /* 7 */ {{{6, 5}, {5, 3}, {4, 3}, {2, 1}}, {1, 3}},
    /* 8 */ {{{6, 5}, {5, 3}, {4, 3}, {2, 1}}, {1, 3}},
    /* 9 */ {{{6, 5}, {5, 3}, {4, 3}, {2, 1}}, {1, 3}},
    /* 10 */ {{{3, 2}, {2, 1}, {5, 4}, {6, 4}}, {1, 4}},
    /* 11 */ {{{3, 2}, {2, 1}, {5, 4}, {6, 4}}, {1, 4}},
    /* 12 */ {{{2, 1}, {4, 3}, {5, 3}, {6, 3}}, {1, 3}},
    /* 13 */ {{{2, 1}, {4, 3}, {5, 3}, {6, 3}}, {1, 3}},
    /* 14 */ {{{2, 1}, {6, 4}, {5, 4}, {4, 3}}, {1, 3}},
    /* 15 */ {{{2, 1}, {6, 4}, {5, 4}, {4, 3}}, {1, 3}},
    /* 16 */ {{{2, 1}, {4, 3}, {3, 1}, {6, 5}, {5, 1}}, {1}},
    /* 17 */ {{{2, 1}, {4, 3}, {3, 1}, {6, 5}, {5, 1}}, {1}},
    /* 18 */ {{{2, 1}, {3, 1}, {6, 5}, {5, 4}, {4, 1}}, {1}},
    /* 19 */ {{{3, 2}, {2, 1}, {6, 4}, {6, 5}}, {1, 4, 5}},
    /* 20 */ {{{3, 1}, {3, 2}, {5, 4}, {6, 4}}, {1, 2, 4}},
    /* 21 */ {{{3, 1}, {3, 2}, {6, 4}, {6, 5}}, {1, 2, 4, 5}},
    /* 22 */ {{{2, 1}, {6, 3}, {6, 4}, {6, 5}}, {1, 3, 4, 5}},
    /* 23 */ {{{3, 2}, {6, 4}, {6, 5}}, {1, 2, 4, 5}},
    /* 24 */ {{{6, 3}, {6, 4}, {6, 5}}, {1, 2, 3, 4, 5}},
    /* 25 */ {{{6, 4}, {6, 5}}, {1, 2, 3, 4, 5}},
    /* 26 */ {{{3, 2}, {5, 4}, {6, 4}}, {1, 2, 4}},
    /* 27 */ {{{3, 2}, {5, 4}, {6, 4}}, {1, 2, 4}},
    /* 28 */ {{{2, 1}, {5, 4}, {4, 3}}, {1, 3, 6}},
    /* 29 */ {{{4, 3}, {6, 5}}, {1, 2, 3, 5}},
    /* 30 */ {{{5, 4}, {4, 3}}, {1, 2, 3, 6}},
    /* 31 */ {{{6, 5}}, {1, 2, 3, 4, 5}},
    /* 32 */ {{}, {1, 2, 3, 4, 5, 6}},
};

// Algorithms 4 and 6 feed back through a loop: operator 4 (or 5) into 6.
int LoopSource(int Alg) { return Alg == 4 ? 4 : (Alg == 6 ? 5 : 0); }

const char* const Note =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n"
    "\\f0 This preset was converted from a DX7 voice. The voice's algorithm sets the routing of the "
    "six operators; its frequencies, output levels, modulation depths, feedback, level envelopes, "
    "keyboard level scaling, oscillator key sync and transpose are converted.\\par\n"
    "Not converted, kept as the algorithm's preset has them:\\par\n"
    "- the pitch envelope;\\par\n"
    "- the LFO;\\par\n"
    "- the sensitivities (key velocity, amplitude and pitch modulation);\\par\n"
    "- the keyboard rate scaling.\\par\n"
    "\\par\n"
    "}\n";

// The volume articulator of an operator as the conversion expects it.
void SetUpVolume(TOpArticulator& Art) {
  TMEnvelope& env = *Art.Envelope;
  env.Points.clear();
  // Placeholder levels and times of a plain organ-like envelope; every one
  // is replaced by the voice's.
  env.AddPoint(0.0, 0.0f, 0.0f);
  env.AddPoint(0.02, 1.0f, -0.25f);
  env.AddPoint(0.5, 1.0f, 0.125f);
  env.AddPoint(0.5, 1.0f, 0.25f);
  env.AddPoint(0.5, 0.0f, 0.25f);
  env.Options &= static_cast<uint8_t>(~OptTempoBased);
  env.Enabled = -1;
  env.LoopStart = -1;
  env.DecayPoint = 1;
  env.SustainPoint = 3;
  env.Recalculate();

  TMMap& key = *Art.KeyMap;
  key.Points.clear();
  key.AddPoint(0.0, 1.0f, 0.0f);
  key.AddPoint(key.FixedLength, 1.0f, 0.0f);
  key.Recalculate();
}

void BuildAlgorithm(TSynthState& S, int Alg) {
  const TAlgorithm& a = Algorithms[Alg - 1];
  auto& page = S.Settings.ModMatrix[0];
  for (auto& row : page)
    for (int32_t& cell : row) cell = 0;
  // Row = the modulated operator, column = the modulating one.
  for (auto [from, to] : a.Modulations) page[to - 1][from - 1] = Connected;
  for (int c : a.Carriers) page[c - 1][MatrixOutputColumn] = Connected;
  const int32_t feedback = DX7FeedbackOperator(Alg - 1);
  const int loop = LoopSource(Alg);
  page[feedback][loop ? loop - 1 : feedback] = Connected;

  S.InfoText.clear();
  for (int32_t op = 0; op < OperatorCount; ++op) {
    TStateModule& m = S.Modules[op];
    m.Description = TShapeDescription{};
    m.Description.Magnitudes[0] = 1.0f;  // a sine
    m.Description.PreFilter = 128;
    SetUpVolume(*m.Articulators[VolumeArticulator]);
  }
}

// Replaces Path with Bytes in one step.
bool WriteFile(const fs::path& Path, const std::string& Bytes) {
  const fs::path temp = Path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temp, Path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeDX7Algos OUTFOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "MakeDX7Algos: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  try {
    StartLibrary();
    TSilentHost host;
    auto plug = std::make_unique<TTestPlug>(1, &host.Record);
    // A DX7 has no release velocity: its release keeps its length.
    plug->RelToRelease = 0;
    for (int alg = 1; alg <= 32; ++alg) {
      TSynthState state;
      plug->CaptureSynthState(state);
      BuildAlgorithm(state, alg);
      TMemoryStream stream;
      WriteSynthState(state, stream);
      const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
      const fs::path file = folder / ("Algo" + std::to_string(alg) + ".dat");
      if (!WriteFile(file, bytes)) {
        std::fprintf(stderr, "MakeDX7Algos: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MakeDX7Algos: %s\n", e.what());
    return 1;
  }
  if (!WriteFile(folder / "Conversion.rtf", Note)) {
    std::fprintf(stderr, "MakeDX7Algos: cannot write %s\n", (folder / "Conversion.rtf").c_str());
    return 1;
  }
  return 0;
}
