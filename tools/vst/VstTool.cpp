// tavmir-vst: tries a Linux VST 2 plugin with the editor's plugin host.
// "info" describes the plugin; "process" runs a WAV file through an effect
// or plays notes on a synthesizer and writes 32-bit float stereo; "save"
// writes the plugin's program or bank as a preset file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "AtomicFile.h"
#include "Rounding.h"
#include "VstCommandLine.h"
#include "VstWavInput.h"
#include "WavWriter.h"
#include "core/Startup.h"
#include "plughost/FxbChunks.h"
#include "plughost/VSTPlug.h"

namespace {

// A plugin that cannot be loaded or run: one line, exit 1.
struct EVstFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The host of the tool: it only keeps the wrapper's progress texts, which
// tell why a plugin did not open.
class TToolHost : public TBaseAudioPluginHost {
 public:
  std::vector<std::string> Traces;
  std::vector<std::string> Errors;  // texts shown as errors ("^e"), without the mark
  void Trace(const std::string& Text, bool Show, int32_t Nesting) override { Traces.push_back(Text); }
  void ShowText(const std::string& Text, bool Flag) override {
    if (Text.rfind("^e", 0) == 0) Errors.push_back(Text.substr(2));
  }
  bool Said(const char* text) const { return std::find(Traces.begin(), Traces.end(), text) != Traces.end(); }
};

std::unique_ptr<TVSTPlugin> Load(TToolHost& host, const std::string& file, int32_t rate, int32_t block) {
  TAudioPluginRec rec;
  rec.FileName = file;
  TAudioSettings settings;
  settings.SampleRate = rate;
  settings.BlockSize = block;
  auto plugin = std::make_unique<TVSTPlugin>(&host, rec, settings, 0);
  if (plugin->Effect) return plugin;
  if (host.Said("Finished (failed to find import function)"))
    throw EVstFailure(file + ": no VST 2 plugin (no entry point)");
  if (host.Said("Finished (no effect)")) throw EVstFailure(file + ": no VST 2 plugin (no valid effect record)");
  throw EVstFailure(file + ": " + plugin->Library.Error);
}

std::string Text(TVSTPlugin& plugin, int32_t opcode) {
  char buffer[513] = {};
  plugin.CallDispatcher(opcode, 0, 0, buffer);
  return BufferText(buffer, sizeof buffer);
}

void Info(const TVstCommandLine& line) {
  TToolHost host;
  auto plugin = Load(host, line.Plugin, 44100, 512);
  TVSTPlugin& p = *plugin;
  std::string vendor, version;
  p.GetVendor(vendor);
  p.GetVersionText(version);
  std::printf("Name: %s\nVendor: %s\nProduct: %s\nUniqueID: %d\nVersion: %s\n", p.Name.c_str(), vendor.c_str(),
              Text(p, effGetProductString).c_str(), p.UniqueID, version.c_str());
  std::printf("Inputs: %d\nOutputs: %d\nParams: %d\nPrograms: %d\nFlags: 0x%X\nSynth: %s\nChunks: %s\n",
              p.EffectInputs(), p.EffectOutputs(), p.NumParams, p.NumPrograms, static_cast<unsigned>(p.Effect->flags),
              p.IsSynth ? "yes" : "no", p.KeepsChunks() ? "yes" : "no");
  for (int32_t i = 0; i < p.ShellPlugins.Count(); ++i)
    std::printf("SubPlugin: %d\t%s\n", p.ShellPlugins.Get(i)->ID, p.ShellPlugins.Get(i)->Name.c_str());
  for (int32_t i = 0; i < p.NumParams; ++i) {
    std::string name, display, label;
    p.GetParamName(i, name);
    p.GetParamDisplay(i, display);
    p.GetParamLabel(i, label);
    std::printf("Param: %d\t%s\t%s\t%s\n", i, name.c_str(), display.c_str(), label.c_str());
  }
}

struct TNoteEvent {
  int64_t Frame;
  bool On;
  const TVstNote* Note;
};

std::vector<TNoteEvent> NoteEvents(const std::vector<TVstNote>& notes, int32_t rate) {
  std::vector<TNoteEvent> events;
  for (const TVstNote& n : notes) {
    events.push_back({Round64(n.Start * rate), true, &n});
    events.push_back({Round64((n.Start + n.Length) * rate), false, &n});
  }
  // Offs before ons at the same frame, so a repeated key sounds again.
  std::stable_sort(events.begin(), events.end(), [](const TNoteEvent& a, const TNoteEvent& b) {
    return a.Frame != b.Frame ? a.Frame < b.Frame : !a.On && b.On;
  });
  return events;
}

// The program, then the preset file, then the parameters of the line.
void Prepare(TVSTPlugin& p, TToolHost& host, const TVstCommandLine& line) {
  if (line.Program) {
    if (*line.Program >= p.NumPrograms)
      throw EVstFailure(line.Plugin + ": no program " + std::to_string(*line.Program) + " (it has " +
                        std::to_string(p.NumPrograms) + ")");
    p.SetProgramRaw(*line.Program);
  }
  if (line.Preset) {
    TFileStream file(*line.Preset, TFileMode::OpenRead);
    TFxbChunkList records;
    if (ReadFxbChunks(file, records) && records.empty()) throw EVstFailure(*line.Preset + ": holds no preset");
    host.Errors.clear();
    p.LoadPreset(file);
    if (!host.Errors.empty()) throw EVstFailure(*line.Preset + ": " + host.Errors.front());
  }
  for (const TVstParam& param : line.Params) {
    if (param.Index >= p.NumParams)
      throw EVstFailure(line.Plugin + ": no parameter " + std::to_string(param.Index) + " (it has " +
                        std::to_string(p.NumParams) + ")");
    p.SetParameter(param.Index, true, static_cast<float>(param.Value), false);
  }
}

void Save(const TVstCommandLine& line) {
  TToolHost host;
  auto plugin = Load(host, line.Plugin, 44100, 512);
  Prepare(*plugin, host, line);
  TMemoryStream preset;
  if (!plugin->SavePreset(preset, !line.SaveBank))
    throw EVstFailure(line.Plugin + ": the plugin gave no settings to save");
  std::string error;
  if (!AtomicSaveFile(line.Output,
                      std::string_view(reinterpret_cast<const char*>(preset.Memory()),
                                       static_cast<size_t>(preset.Size())),
                      0644, &error))
    throw EVstFailure(line.Output + ": " + error);
}

void Process(const TVstCommandLine& line) {
  TWavInput input;
  std::string error;
  if (line.Input && !ReadWavInput(*line.Input, input, error)) throw EVstFailure(error);
  if (line.Input && line.Rate && *line.Rate != input.Rate)
    throw EVstUsage("--rate " + std::to_string(*line.Rate) + " differs from the input's rate " +
                    std::to_string(input.Rate));
  const int32_t rate = line.Input ? input.Rate : line.Rate.value_or(44100);
  const int32_t block = line.Block;
  TToolHost host;
  auto plugin = Load(host, line.Plugin, rate, block);
  TVSTPlugin& p = *plugin;
  if (line.Notes && !p.ReceivesMidi) throw EVstFailure(line.Plugin + ": the plugin takes no MIDI notes");
  const int32_t ins = p.EffectInputs(), outs = p.EffectOutputs();
  if (outs < 1) throw EVstFailure(line.Plugin + ": the plugin has no outputs");
  Prepare(p, host, line);

  const std::vector<TNoteEvent> events = line.Notes ? NoteEvents(*line.Notes, rate) : std::vector<TNoteEvent>();
  const int64_t body = line.Input ? input.Frames() : (events.empty() ? 0 : events.back().Frame);
  const int64_t total = body + Round64(line.Tail * rate);
  if (total > MaxWavFrames) throw EVstFailure("the output would be too long for a WAV file");

  TWavWriter out;
  if (!out.Open(line.Output, rate)) throw EVstFailure(out.Error());
  std::vector<std::vector<float>> inBuf(std::max(ins, 1), std::vector<float>(block)),
      outBuf(outs, std::vector<float>(block));
  std::vector<float*> inPtr, outPtr;
  for (auto& c : inBuf) inPtr.push_back(c.data());
  for (auto& c : outBuf) outPtr.push_back(c.data());
  std::vector<float> frames(2 * static_cast<size_t>(block));
  size_t next = 0;
  for (int64_t done = 0; done < total; done += block) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - done));
    for (int32_t c = 0; c < ins; ++c) {
      // A mono file feeds every input; other inputs past the file's are silent.
      const int32_t from = input.Channels.size() == 1 ? 0 : c;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t f = done + i;
        inBuf[c][i] = from < static_cast<int32_t>(input.Channels.size()) && f < input.Frames()
                          ? input.Channels[from][f] : 0.0f;
      }
    }
    for (; next < events.size() && events[next].Frame < done + n; ++next) {
      const TNoteEvent& e = events[next];
      const int32_t delta = static_cast<int32_t>(e.Frame - done);
      if (e.On)
        p.NoteOn(static_cast<uint8_t>(e.Note->Velocity), 0, static_cast<float>(e.Note->Key), 0, delta);
      else
        p.NoteOff(0, 0, static_cast<float>(e.Note->Key), delta);
    }
    for (auto& c : outBuf) std::fill(c.begin(), c.end(), 0.0f);
    p.Process(inPtr.data(), outPtr.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      frames[2 * i] = outBuf[0][i];
      frames[2 * i + 1] = outBuf[outs > 1 ? 1 : 0][i];
    }
    if (!out.Write(frames.data(), n)) throw EVstFailure(out.Error());
  }
  if (!out.Commit()) throw EVstFailure(out.Error());
}

}  // namespace

int main(int argc, char** argv) {
  StartFoundation();
  try {
    const TVstCommandLine line = ParseVstCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.Process)
      Process(line);
    else if (line.Save)
      Save(line);
    else
      Info(line);
    return 0;
  } catch (const EVstUsage& e) {
    std::fprintf(stderr, "tavmir-vst: %s\n", e.what());
    std::fprintf(stderr, "usage: tavmir-vst info PLUGIN.so\n"
                         "       tavmir-vst process PLUGIN.so (-i IN.wav | --notes \"KEY:START:LENGTH:VELOCITY,...\")"
                         " -o OUT.wav [--param INDEX=VALUE]... [--program N] [--rate HZ] [--block FRAMES]"
                         " [--tail SECONDS] [--preset FILE.fxp|FILE.fxb]\n"
                         "       tavmir-vst save PLUGIN.so OUT.fxp|OUT.fxb [--param INDEX=VALUE]... [--program N]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavmir-vst: %s\n", e.what());
    return 1;
  }
}
