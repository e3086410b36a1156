// The saved state stream: what the writer writes, how every layout is read,
// and that a damaged stream reaches the plugin not at all.
#include <cstring>
#include <string>

#include "AllocCounter.h"
#include "ChunkBuilder.h"
#include "TestPluginFixture.h"

namespace {

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

std::vector<uint8_t> BytesOf(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

// A stream whose every write fails.
class TFailingStream : public TMemoryStream {
 public:
  int32_t Write(const void*, int32_t) override { return 0; }
};

bool Bool(int32_t) { return false; }

const std::string ReadingText =
    "Error|There was an error reading the settings for the plugin \"Test Effect\".\r\nYou can continue working, "
    "but the settings are not loaded.";
const std::string WritingText =
    "Error|There was an error writing the settings for the vst plugin \"Test Effect\".\r\nThe settings may not "
    "have been saved.";

}  // namespace

class VSTPlugState : public TestPluginFixture {
 protected:
  void SetUp() override {
    TestPluginFixture::SetUp();
    Ctl->valuesPerProgram = 1;
    Ctl->numPrograms = 2;
    Fill();
  }
  void Fill() {
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < TP_MAX_PARAMS; ++i) Ctl->params[p][i] = 0.1f * (p + 1) + 0.01f * i;
  }
  void Clear() {
    for (auto& program : Ctl->params)
      for (float& v : program) v = 0.0f;
  }
  std::vector<uint8_t> Save() {
    TMemoryStream s;
    Plugin->SaveLoadState(s, true);
    return BytesOf(s);
  }
  // Loads Bytes; the number of plugin calls it made.
  int32_t Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream s = StreamOf(bytes);
    Host.Calls.clear();
    Host.DispatchedText.clear();
    const int32_t before = Ctl->callCount, params = Ctl->setParamCalls;
    Plugin->SaveLoadState(s, false);
    return Ctl->callCount - before + Ctl->setParamCalls - params;
  }
  std::vector<intptr_t> ProgramsSet(int32_t from) const {
    std::vector<intptr_t> r;
    for (int32_t i = from; i < Ctl->callCount; ++i)
      if (Ctl->calls[i].opcode == effSetProgram) r.push_back(Ctl->calls[i].value);
    return r;
  }
};

TEST_F(VSTPlugState, TheValuesFormByteForByte) {
  Create();
  const std::vector<uint8_t> b = Save();
  TChunkBuilder want;
  want.I32(-9).U8(0x05).I32(0).I32(0).I32(6);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 3; ++i) want.F32(0.1f * (p + 1) + 0.01f * i);
  want.I32(2).Raw("Init", 4).Zeros(21).Raw("Bright", 6).Zeros(19);
  EXPECT_EQ(b.size(), 95u);
  EXPECT_EQ(b, want.Bytes);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
}

TEST_F(VSTPlugState, ReadIntoAFreshInstanceInOneProgramBracket) {
  Create();
  std::strcpy(Ctl->names[0], "First");
  std::strcpy(Ctl->names[1], "Second");
  const std::vector<uint8_t> b = Save();
  Clear();
  std::strcpy(Ctl->names[0], "x");
  std::strcpy(Ctl->names[1], "y");
  Create();
  const int32_t from = Ctl->callCount;
  Load(b);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Ctl->params[p][i], 0.1f * (p + 1) + 0.01f * i);
  EXPECT_STREQ(Ctl->names[0], "First");
  EXPECT_STREQ(Ctl->names[1], "Second");
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
  const std::vector<int32_t> ops = Opcodes(from, effGetProgram);
  const auto begin = std::find(ops.begin(), ops.end(), effBeginSetProgram);
  const auto end = std::find(ops.begin(), ops.end(), effEndSetProgram);
  ASSERT_LT(begin, end);
  EXPECT_EQ(CountOf(effBeginSetProgram), CountOf(effEndSetProgram));
  EXPECT_EQ(std::count(begin, end, effSetProgramName), 2);
  EXPECT_EQ(std::count(end, ops.end(), effSetProgramName), 0);
  // After the bracket only the saved program is selected.
  EXPECT_EQ(ProgramsSet(from).back(), 0);
  EXPECT_EQ(std::count(end, ops.end(), effSetProgram), 1);
}

TEST_F(VSTPlugState, TheOldestLayoutAndTheEmptyMarkers) {
  Ctl->numParams = 5;
  Create();
  TChunkBuilder five;
  five.I32(5);
  for (int i = 0; i < 5; ++i) five.F32(0.5f + 0.1f * i);
  five.I32(1).Raw("Five", 4).Zeros(21);
  Load(five.Bytes);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(Ctl->params[0][i], 0.5f + 0.1f * i);
  EXPECT_STREQ(Ctl->names[0], "Five");

  for (const int32_t marker : {123456, -10, INT32_MIN}) {
    TChunkBuilder b;
    b.I32(marker).I32(5).I32(0);
    EXPECT_EQ(Load(b.Bytes), 0) << marker;
    EXPECT_TRUE(Host.Calls.empty()) << marker;
  }
}

TEST_F(VSTPlugState, ProgramsAndNamesBeyondThePluginsCount) {
  Ctl->numPrograms = 3;
  Create();
  for (const int32_t program : {7, -3}) {
    TChunkBuilder b;
    b.I32(-9).U8(0x05).I32(0).I32(program).I32(0).I32(5);
    for (int n = 0; n < 5; ++n) b.Raw("Name", 4).U8('0' + n).Zeros(20);
    const int32_t from = Ctl->callCount;
    Load(b.Bytes);
    for (const intptr_t p : ProgramsSet(from)) EXPECT_LE(p, 2);
    EXPECT_EQ(CountOf(effSetProgramName), program == 7 ? 3 : 6);
    EXPECT_STREQ(Ctl->names[2], "Name2");
  }
}

TEST_F(VSTPlugState, WhatTheWriterRefusesToWrite) {
  // Values beyond the Int32 fields.
  Ctl->numParams = 65536;
  Ctl->numPrograms = 65536;
  Create();
  EXPECT_EQ(Save().size(), 5u);
  EXPECT_NE(Host.DispatchedText.find("There was an error retrieving the settings from the VST plugin \"Test Effect\". "
                                     "Its settings will not be saved."),
            std::string::npos);

  // A name is cut to 24 characters and a zero.
  Ctl->numParams = 3;
  Ctl->numPrograms = 2;
  Create();
  Plugin->SetProgramNameAt(0, std::string(30, 'a'), false);
  const std::vector<uint8_t> b = Save();
  ASSERT_EQ(b.size(), 95u);
  EXPECT_EQ(std::string(b.begin() + 45, b.begin() + 70), std::string(24, 'a') + '\0');

  // A stream that takes nothing.
  TFailingStream failing;
  Host.DispatchedText.clear();
  Plugin->SaveLoadState(failing, true);
  EXPECT_EQ(Host.DispatchedText, WritingText);
}

TEST_F(VSTPlugState, AFailedChunkCopyLeavesMarkerAndFlagsOnly) {
  Ctl->flags |= effFlagsProgramChunks;
  Create();
  SetVSTChunkCopyTestHook([] { return false; });
  const std::vector<uint8_t> b = Save();
  SetVSTChunkCopyTestHook(nullptr);
  EXPECT_EQ(b, (TChunkBuilder().I32(-9).U8(0x0D).Bytes));
  EXPECT_EQ(Host.DispatchedText, WritingText);
  Clear();
  EXPECT_EQ(Load(b), 0);
  EXPECT_EQ(Host.DispatchedText, ReadingText);
  EXPECT_FLOAT_EQ(Ctl->params[0][0], 0.0f);
}

TEST_F(VSTPlugState, TheChunkFormEndsAfterTheChunk) {
  Ctl->flags |= effFlagsProgramChunks;
  Create();
  const std::vector<uint8_t> b = Save();
  TChunkBuilder want;
  want.I32(-9).U8(0x0D).I32(12).I32(0);
  for (int i = 0; i < 3; ++i) want.F32(0.1f + 0.01f * i);
  EXPECT_EQ(b, want.Bytes);
  Clear();
  Load(b);
  EXPECT_EQ(Ctl->setChunkCalls, 1);
  EXPECT_EQ(Ctl->setChunkIndex, 0);
  EXPECT_EQ(Ctl->setChunkSize, 12);
  EXPECT_FLOAT_EQ(Ctl->params[0][2], 0.12f);
  EXPECT_EQ(CountOf(effBeginSetProgram), 0);
}

// Streams of the older layouts, built field by field, and the calls the
// reader's steps give for each.
TEST_F(VSTPlugState, OlderLayouts) {
  struct TCase {
    const char* What;
    bool Chunks;
    std::vector<uint8_t> Bytes;
    int32_t ChunkIndex;  // -1: no chunk sent
    int32_t Values;      // setParameter calls
    int32_t Program;     // selected at the end
    int32_t Into;        // the program that received the values or chunk
  };
  const auto chunk = [](TChunkBuilder& b) -> TChunkBuilder& { return b.F32(0.7f).F32(0.8f).F32(0.9f); };
  const auto values = [](TChunkBuilder& b) -> TChunkBuilder& { return b.I32(3).F32(0.7f).F32(0.8f).F32(0.9f); };
  std::vector<TCase> cases;
  {
    TChunkBuilder b;
    b.I32(-9).U8(0x09).I32(12).I32(1);
    cases.push_back({"-9 chunk", true, chunk(b).Bytes, 0, 0, 1, 0});
  }
  {
    TChunkBuilder b;
    b.I32(-8).U8(0x01).I32(0).I32(1);
    values(b).I32(0);
    cases.push_back({"-8 values", false, b.Bytes, -1, 3, 1, 1});
  }
  {
    TChunkBuilder b;
    b.I32(-7).U8(0x09).I32(0).I32(99).I32(1);
    values(b).I32(0);
    cases.push_back({"-7 extra Int32", true, b.Bytes, -1, 3, 1, 1});
  }
  {
    TChunkBuilder b;
    b.I32(-6).U8(0x08).I32(12).I32(1);
    cases.push_back({"-6 program chunk", true, chunk(b).Bytes, 1, 0, 1, 1});
  }
  {
    TChunkBuilder b;
    b.I32(-6).U8(0x09).I32(12).I32(1);
    cases.push_back({"-6 bank chunk", true, chunk(b).Bytes, 0, 0, 1, 0});
  }
  {
    TChunkBuilder b;
    b.I32(-5).I32(0);
    values(b).I32(0).I32(1);
    cases.push_back({"-5 values, trailing program", false, b.Bytes, -1, 3, 1, 0});
  }
  {
    TChunkBuilder b;
    b.I32(-5).I32(12).I32(1);
    cases.push_back({"-5 chunk", true, chunk(b).Bytes, 0, 0, 1, 0});
  }
  {
    TChunkBuilder b;
    b.I32(-4).I32(1).I32(12);
    cases.push_back({"-4 chunk", true, chunk(b).Bytes, 0, 0, 1, 0});
  }
  for (const int32_t v : {-3, -1}) {
    TChunkBuilder b;
    b.I32(v).I32(12);
    cases.push_back({"-3/-1 chunk", true, chunk(b).Bytes, 0, 0, 0, 0});
  }
  {
    TChunkBuilder b;
    b.I32(-2).I32(0);
    values(b).I32(0);
    cases.push_back({"-2 values", false, b.Bytes, -1, 3, 0, 0});
  }
  {
    TChunkBuilder b;
    b.I32(0).I32(1).Raw("Zero", 4).Zeros(21);
    cases.push_back({"0", false, b.Bytes, -1, 0, 0, -1});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Reach("default");
    Ctl->valuesPerProgram = 1;
    if (c.Chunks) Ctl->flags |= effFlagsProgramChunks;
    Create();
    Load(c.Bytes);
    EXPECT_TRUE(Host.DispatchedText.empty()) << Host.DispatchedText;
    EXPECT_EQ(Ctl->setChunkCalls, c.ChunkIndex >= 0 ? 1 : 0);
    if (c.ChunkIndex >= 0) EXPECT_EQ(Ctl->setChunkIndex, c.ChunkIndex);
    EXPECT_EQ(Ctl->setParamCalls, c.Values);
    EXPECT_EQ(Plugin->GetCurrentProgram(), c.Program);
    if (c.Into >= 0) EXPECT_FLOAT_EQ(Ctl->params[c.Into][2], 0.9f);
    if (c.Into < 0) EXPECT_STREQ(Ctl->names[0], "Zero");
  }
}

TEST_F(VSTPlugState, EveryPrefixLoadsWhatTheLenientRulesAllowOrNothing) {
  for (const bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunk form" : "values form");
    Reach("default");
    Ctl->valuesPerProgram = 1;
    Ctl->numPrograms = 2;
    if (chunks) Ctl->flags |= effFlagsProgramChunks;
    Fill();
    Create();
    const std::vector<uint8_t> full = Save();
    const std::vector<size_t> loads = chunks ? std::vector<size_t>{25} : std::vector<size_t>{41, 42, 43, 44, 95};
    for (size_t n = 0; n <= full.size(); ++n) {
      Clear();
      Create();
      Ctl->setParamCalls = 0;
      const std::vector<uint8_t> prefix(full.begin(), full.begin() + n);
      const int32_t calls = Load(prefix);
      const bool loaded = std::find(loads.begin(), loads.end(), n) != loads.end();
      if (loaded) {
        EXPECT_TRUE(Host.DispatchedText.empty()) << n;
        EXPECT_FLOAT_EQ(Ctl->params[0][1], 0.11f) << n;
        EXPECT_EQ(CountOf(effSetProgramName), n == full.size() && !chunks ? 2 : 0) << n;
      } else {
        EXPECT_EQ(Host.DispatchedText, ReadingText) << n;
        EXPECT_EQ(calls, 0) << n;
        EXPECT_EQ(Host.Calls, std::vector<std::string>{"Dispatcher 19 48"}) << n;
        EXPECT_FLOAT_EQ(Ctl->params[0][1], 0.0f) << n;
        EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
        EXPECT_TRUE(Plugin->UsePluginPrograms);
      }
    }
  }
}

TEST_F(VSTPlugState, HugeCountsFailBeforeAnyAllocation) {
  Ctl->flags |= effFlagsProgramChunks;
  Create();
  const std::vector<std::vector<uint8_t>> streams = {
      TChunkBuilder().I32(-9).U8(0x0D).I32(0x7FFFFFFF).I32(0).Zeros(7).Bytes,
      TChunkBuilder().I32(-2).I32(0).I32(0x7FFFFFFF).Zeros(8).Bytes,
      TChunkBuilder().I32(0).I32(0x7FFFFFFF).Zeros(12).Bytes,
  };
  for (const auto& b : streams) {
    ASSERT_EQ(b.size(), 20u);
    TMemoryStream s = StreamOf(b);
    Host.DispatchedText.clear();
    int64_t largest = 0;
    {
      AllocCountScope scope;
      Plugin->SaveLoadState(s, false);
      largest = scope.Largest();
    }
    EXPECT_EQ(Host.DispatchedText, ReadingText);
    EXPECT_LT(largest, 64 * 1024);
  }
}
