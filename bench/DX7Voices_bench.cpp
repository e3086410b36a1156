// Converted DX7 voices through the host's render call at 44.1 kHz in blocks
// of 256 frames: E.PIANO 1 and BRASS 1 of hexter's first ROM bank, 1, 16 and
// 64 held notes, at draft (0) and render (1) quality. The notes are held for
// 20, 10 or 5 s of sound and then struck again (outside the timing), so that
// a decaying voice is measured while it sounds.
//  - "us_per_voice_s": µs of CPU per voice per second of sound.
//  - "RealTime": seconds of sound rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/synth/VoiceTestHost.h"

namespace {

constexpr int32_t Block = 256;
constexpr int32_t Rate = 44100;

struct TRomVoice {
  const char* Name;
  int32_t Voice;  // of the first bank of dx7_roms.dx7
};
const TRomVoice Voices[] = {{"E.PIANO 1", 10}, {"BRASS 1", 0}};

struct TDX7Synth {
  TVoiceTestHost Host;
  TTestPlug* Plug;
  std::vector<float> Out = std::vector<float>(2 * Block);
  std::vector<intptr_t> Notes;
  bool Loaded = false;

  TDX7Synth(int32_t Voice, bool Render) : Plug(Host.MakeEngine(Rate)) {
    Plug->Dispatcher(HPM_SetBlockLength, 0, Block);
    if (Render) Plug->Dispatcher(HPM_SetFlags, 0, HPM_FLAG_RENDER_QUALITY);
    // The first 4096-byte bank of the ROM file, on its own.
    std::ifstream rom(std::filesystem::path(TAVMIR_HEXTER_DATA) / "dx7_roms.dx7", std::ios::binary);
    std::vector<char> bank(4096);
    if (!rom.read(bank.data(), 4096)) return;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "tavmir-dx7-bench.syx";
    std::ofstream(file, std::ios::binary).write(bank.data(), 4096);
    Plug->DX7AlgoFolder = std::string(TAVMIR_DIST_DIR) + "/Data/DX7Algos/";
    Loaded = Plug->Dispatcher(HPM_ReadDX7File, 0, reinterpret_cast<intptr_t>(file.c_str())) == 32 &&
             Plug->Dispatcher(HPM_ConvertDX7Voice, Voice, 0) == 1;
    std::filesystem::remove(file);
  }
  ~TDX7Synth() {
    Plug->KillAllVoices();
    Plug->DestroySelf();
  }
  // Count notes on distinct keys from 28 up.
  void Strike(int32_t Count) {
    Plug->KillAllVoices();
    Host.TakeEnds();
    Notes.clear();
    for (int32_t i = 0; i < Count; ++i)
      Notes.push_back(Plug->TriggerVoice(Host.Note(28.0f + static_cast<float>((7 * i) % 64)), i + 1));
  }
  void RenderBlock() {
    std::fill(Out.begin(), Out.end(), 0.0f);
    int32_t n = Block;
    Plug->RenderGenerator(Out.data(), &n);
  }
};

// Args: voice (index into Voices), held notes, render quality.
void BM_DX7Voice(benchmark::State& State) {
  const TRomVoice& voice = Voices[State.range(0)];
  const auto count = static_cast<int32_t>(State.range(1));
  TDX7Synth synth(voice.Voice, State.range(2) != 0);
  if (!synth.Loaded) {
    State.SkipWithError("hexter's ROM banks are missing or do not convert");
    return;
  }
  State.SetLabel(voice.Name);
  const int32_t heldBlocks = (count == 1 ? 20 : count == 16 ? 10 : 5) * Rate / Block;
  synth.Strike(count);
  int32_t sounding = 0;
  bool allSounded = true;
  for (auto _ : State) {
    if (sounding == heldBlocks) {
      State.PauseTiming();
      allSounded = allSounded && synth.Plug->MainVoiceCount == count;
      synth.Strike(count);
      sounding = 0;
      State.ResumeTiming();
    }
    synth.RenderBlock();
    benchmark::DoNotOptimize(synth.Out[0]);
    ++sounding;
  }
  const double sound = static_cast<double>(Block) / Rate;
  State.counters["RealTime"] = benchmark::Counter(sound, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["us_per_voice_s"] = benchmark::Counter(
      count * sound * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (!allSounded || (sounding > 0 && synth.Plug->MainVoiceCount != count))
    State.SkipWithError("not every note sounds for its whole time");
}
BENCHMARK(BM_DX7Voice)
    ->ArgNames({"voice", "notes", "render"})
    ->ArgsProduct({{0, 1}, {1, 16, 64}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
