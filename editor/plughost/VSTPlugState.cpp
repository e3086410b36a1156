// The saved state stream of a VST 2 plugin: the writer, the parser and the
// step that applies a parsed stream.
#include "plughost/VSTPlugState.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>

#include "plughost/VSTPlug.h"

namespace {

std::atomic<TVSTChunkCopyTestHook> ChunkCopyHook{nullptr};

constexpr int32_t NameField = 25;
constexpr int32_t OldestMarker = -9;
constexpr int32_t EmptyMarker = 123456;

// A stream that ends early or whose counts exceed its bytes.
struct EStateShort {};

class TStateReader {
 public:
  explicit TStateReader(TStream& S) : S(S) {}
  int64_t Remaining() { return S.Size() - S.Position(); }
  void Need(int64_t Bytes) {
    if (Bytes < 0 || Bytes > Remaining()) throw EStateShort();
  }
  int32_t Strict() {
    Need(4);
    int32_t v;
    S.ReadBuffer(&v, 4);
    return v;
  }
  // Keeps Value when fewer than four bytes are left; they are passed over.
  void Lenient(int32_t& Value) {
    if (Remaining() >= 4)
      S.ReadBuffer(&Value, 4);
    else
      S.Seek(int64_t{0}, soEnd);
  }
  uint8_t Byte() {
    Need(1);
    uint8_t b;
    S.ReadBuffer(&b, 1);
    return b;
  }
  void Bytes(std::vector<uint8_t>& To, int64_t Size) {
    Need(Size);
    To.resize(static_cast<size_t>(Size));
    if (Size > 0) S.ReadBuffer(To.data(), static_cast<int32_t>(Size));
  }

 private:
  TStream& S;
};

void WriteInt(TStream& S, int32_t V) { S.WriteBuffer(&V, 4); }

void WriteName(TStream& S, const std::string& Name) {
  char field[NameField] = {};
  std::memcpy(field, Name.data(), std::min<size_t>(Name.size(), NameField - 1));
  S.WriteBuffer(field, NameField);
}

std::string WithName(const char* Before, const std::string& Name, const char* After) {
  return std::string(Before) + Name + After;
}

}  // namespace

void SetVSTChunkCopyTestHook(TVSTChunkCopyTestHook Hook) { ChunkCopyHook = Hook; }
bool RunVSTChunkCopyTestHook() {
  const TVSTChunkCopyTestHook hook = ChunkCopyHook.load();
  return !hook || hook();
}

bool ParseVSTState(TStream& Stream, const TVSTStateFacts& Facts, TVSTStateImage& Image) {
  Image = TVSTStateImage();
  TStateReader r(Stream);
  try {
    const int32_t v = r.Strict();
    Image.Version = v;
    if (v == EmptyMarker || v < OldestMarker) {
      Image.LoadsNothing = true;
      return true;
    }
    if (v <= -6) {
      const uint8_t flags = r.Byte();
      Image.HasFlags = true;
      Image.UsePluginPrograms = flags & 1;
      Image.Option2 = !(flags & 2);
    }
    int32_t chunkSize = v >= 0 ? -1 : INT32_MAX;
    int32_t program = INT32_MIN;  // unset
    if (v <= -5) {
      r.Lenient(chunkSize);
      if (v == -7 && chunkSize == 0 && Facts.Chunks) {
        int32_t skipped = 0;
        r.Lenient(skipped);
      }
    }
    if (v <= -6) r.Lenient(program);
    if (chunkSize > 0) {
      if (v == -5 || v == -4) r.Lenient(program);
      if (v >= -4 && v <= -1) chunkSize = r.Strict();
      if (chunkSize > 0) {
        r.Bytes(Image.Chunk, chunkSize);
        Image.HasChunk = true;
        Image.ChunkIndex = v == -6 && !Image.UsePluginPrograms ? 1 : 0;
      }
    }
    if (v >= 0)
      Image.Count = v;
    else if (v == -2 || (v <= -5 && chunkSize <= 0))
      Image.Count = r.Strict();
    if (Image.Count >= 0) {
      r.Need(int64_t{Image.Count} * 4);
      Image.Values.resize(Image.Count);
      for (float& value : Image.Values) {
        int32_t bits = r.Strict();
        std::memcpy(&value, &bits, 4);
      }
    }
    int32_t nameCount = r.Remaining() >= 4 ? r.Strict() : 0;
    nameCount = std::max(nameCount, 0);
    r.Need(int64_t{nameCount} * NameField);
    Image.NamesToPrograms = (Image.HasFlags && Image.UsePluginPrograms) || v > -6;
    std::vector<uint8_t> field;
    for (int32_t i = 0; i < nameCount; ++i) {
      r.Bytes(field, NameField);
      const char* text = reinterpret_cast<const char*>(field.data());
      Image.Names.emplace_back(text, strnlen(text, NameField));
    }
    if (v == -5) r.Lenient(program);
    if (program != INT32_MIN) Image.Program = program;
    return true;
  } catch (const EStateShort&) {
  } catch (const EStreamError&) {
  }
  Image = TVSTStateImage();
  return false;
}

TVSTStateFacts TVSTPlugin::StateFacts() const { return {KeepsChunks(), EffectParams(), EffectPrograms()}; }

void TVSTPlugin::SaveLoadState(TStream& Stream, bool Save) {
  if (Save) {
    SaveState(Stream);
    return;
  }
  TVSTStateImage image;
  bool parsed = false;
  try {
    parsed = ParseVSTState(Stream, StateFacts(), image);
  } catch (const std::exception&) {
    ShowRestartWarning(WithName("Error|There was an error loading the settings for the plugin \"", Name,
                                "\".\r\nIts settings are not loaded."));
    return;
  }
  if (!parsed) {
    const std::string text = WithName("Error|There was an error reading the settings for the plugin \"", Name,
                                      "\".\r\nYou can continue working, but the settings are not loaded.");
    HostDispatcher(19, reinterpret_cast<intptr_t>(text.c_str()), 48);
    return;
  }
  ApplyVSTState(image);
}

void TVSTPlugin::ApplyVSTState(const TVSTStateImage& Image) {
  if (Image.LoadsNothing || !Effect) return;
  try {
    const int32_t remembered = GetCurrentProgram();
    if (remembered != 0) SetProgramRaw(0);
    const bool rememberedUse = UsePluginPrograms;
    SetUsePluginPrograms(true);
    if (Image.HasFlags) {
      Options[2] = Image.Option2;
      FollowProgramChanges = true;
    }
    const int32_t program = Image.Program.value_or(remembered);
    if (Image.HasChunk) {
      try {
        if (Image.ChunkIndex == 1) SetProgramRaw(program);
        CallDispatcher(effSetChunk, Image.ChunkIndex, static_cast<intptr_t>(Image.Chunk.size()),
                       const_cast<uint8_t*>(Image.Chunk.data()));
      } catch (const std::exception&) {
        const std::string text = WithName("Error|There was an error sending the settings to the vst plugin \"",
                                          Name, "\".\r\nThe settings have not been loaded.");
        HostDispatcher(19, reinterpret_cast<intptr_t>(text.c_str()), 48);
      }
    }
    const bool bracket = Image.Count >= 0;
    if (bracket) {
      CallDispatcher(effBeginSetProgram);
      if (Image.Version <= -6) SetProgramRaw(program);
      const int32_t params = EffectParams(), programs = EffectPrograms();
      const bool allPrograms = int64_t{Image.Count} == int64_t{params} * programs && params > 0;
      if (allPrograms) SetProgramRaw(0);
      int32_t index = 0, at = 0;
      for (const float value : Image.Values) {
        if (index >= params && allPrograms && at + 1 < programs) {
          SetProgramRaw(++at);
          index = 0;
        }
        if (index < params) SetParameter(index, false, value, false);
        ++index;
      }
    }
    for (size_t i = 0; i < Image.Names.size(); ++i)
      SetProgramNameAt(Image.NamesToPrograms ? static_cast<int32_t>(i) : program, Image.Names[i], false);
    if (bracket) CallDispatcher(effEndSetProgram);
    if (program != GetCurrentProgram()) SetProgramRaw(program);
    SetUsePluginPrograms(Image.HasFlags ? Image.UsePluginPrograms : rememberedUse);
    NotifyChanged(1, true);
    RefreshEditors(false);
  } catch (const std::exception&) {
    ShowRestartWarning(WithName("Error|There was an error loading the settings for the plugin \"", Name,
                                "\".\r\nIts settings are not loaded."));
  }
}

void TVSTPlugin::SaveState(TStream& Stream) {
  const auto writingFailed = [&] {
    const std::string text = WithName("Error|There was an error writing the settings for the vst plugin \"", Name,
                                      "\".\r\nThe settings may not have been saved.");
    HostDispatcher(19, reinterpret_cast<intptr_t>(text.c_str()), 48);
  };
  TMemoryStream m;
  WriteInt(m, OldestMarker);
  const uint8_t flags = (UsePluginPrograms ? 1 : 0) | (Options[2] ? 0 : 2) | (FollowProgramChanges ? 4 : 0) |
                        (KeepsChunks() ? 8 : 0);
  m.WriteBuffer(&flags, 1);
  // Marker and flags alone: a stream the reader refuses.
  const auto headOnly = [&] {
    try {
      Stream.WriteBuffer(m.Memory(), 5);
    } catch (const std::exception&) {
      writingFailed();
    }
  };
  try {
    std::vector<uint8_t> chunk;
    if (KeepsChunks()) {
      void* data = nullptr;
      const intptr_t size = CallDispatcher(effGetChunk, 0, 0, &data);
      if (data && size >= 1 && size <= INT32_MAX) {
        try {
          if (!RunVSTChunkCopyTestHook()) throw std::bad_alloc();
          chunk.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        } catch (const std::exception&) {
          writingFailed();
          headOnly();
          return;
        }
      }
    }
    const int32_t current = GetCurrentProgram();
    WriteInt(m, static_cast<int32_t>(chunk.size()));
    WriteInt(m, current);
    if (!chunk.empty()) {
      m.WriteBuffer(chunk.data(), static_cast<int32_t>(chunk.size()));
    } else {
      const int64_t params = EffectParams();
      int64_t programs = 1, count = params;
      if (UsePluginPrograms) {
        programs = CachedProgramNames ? 1 : std::max(1, EffectPrograms());
        count = KeepsChunks() ? 0 : params * programs;
      }
      if (count * 4 > INT32_MAX) {
        ShowRestartWarning(WithName("Error|There was an error retrieving the settings from the VST plugin \"", Name,
                                    "\". Its settings will not be saved."));
        headOnly();
        return;
      }
      WriteInt(m, static_cast<int32_t>(count));
      std::vector<std::string> names;
      if (!UsePluginPrograms) {
        for (int32_t i = 0; i < params; ++i) WriteInt(m, std::bit_cast<int32_t>(GetParameter(i)));
        names.emplace_back();
        GetProgramName(current, 0, names.back());
      } else if (count > 0) {
        for (int32_t p = 0; p < programs; ++p) {
          if (programs > 1) SetProgramRaw(p);
          names.emplace_back();
          if (CachedProgramNames)
            names.back() = QueryText(effGetProgramName, 0, 65);
          else
            GetProgramName(p, 0, names.back());
          for (int32_t i = 0; i < params; ++i) WriteInt(m, std::bit_cast<int32_t>(GetParameter(i)));
        }
        if (programs > 1) SetProgramRaw(current);
      }
      WriteInt(m, static_cast<int32_t>(names.size()));
      for (const std::string& name : names) WriteName(m, name);
    }
  } catch (const std::exception&) {
    writingFailed();
    headOnly();
    return;
  }
  try {
    Stream.WriteBuffer(m.Memory(), static_cast<int32_t>(m.Size()));
  } catch (const std::exception&) {
    writingFailed();
  }
}
