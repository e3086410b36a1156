// Program and bank preset files: the chunk reader and writer, saving and
// loading through the wrapper, the ID question and damaged files.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "AtomicFile.h"
#include "MessageBox.h"
#include "TestPluginFixture.h"
#include "headless/RecordingMessageSink.h"
#include "plughost/FxbChunks.h"

namespace fs = std::filesystem;

namespace {

// Big-endian file images.
struct TBE {
  std::vector<uint8_t> Bytes;
  TBE& L(int32_t v) {
    for (int s = 24; s >= 0; s -= 8) Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
    return *this;
  }
  TBE& F(float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    return L(bits);
  }
  TBE& ID(const char* id) {
    Bytes.insert(Bytes.end(), id, id + 4);
    return *this;
  }
  TBE& Name(const std::string& s, size_t field = 28) {
    std::string f = s;
    f.resize(field, '\0');
    Bytes.insert(Bytes.end(), f.begin(), f.end());
    return *this;
  }
  TBE& Zeros(size_t n) {
    Bytes.insert(Bytes.end(), n, 0);
    return *this;
  }
  // A header up to numParams / numPrograms.
  TBE& Head(const char* magic, int32_t id, int32_t count, int32_t byteSize = 0) {
    return ID("CcnK").L(byteSize).ID(magic).L(1).L(id).L(1000).L(count);
  }
  TBE& Program(int32_t id, const std::string& name, const std::vector<float>& values) {
    Head("FxCk", id, static_cast<int32_t>(values.size())).Name(name);
    for (const float v : values) F(v);
    return *this;
  }
};

constexpr int32_t TestID = 0x54657374;

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream s;
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.SetPosition(0);
  return s;
}

std::vector<uint8_t> BytesOf(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

int32_t BE(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                              b[at + 3]);
}

}  // namespace

TEST(FxbChunks, StreamOperations) {
  TMemoryStream s;
  WriteBELong(s, 0x01020304);
  WriteBEFloat(s, 1.0f);
  EXPECT_EQ(BytesOf(s), (std::vector<uint8_t>{1, 2, 3, 4, 0x3F, 0x80, 0, 0}));
  s.SetPosition(0);
  EXPECT_EQ(ReadBELong(s), 0x01020304);
  EXPECT_EQ(ReadBEFloat(s), 1.0f);
  EXPECT_THROW(ReadBELong(s), EStreamError);
  s.SetPosition(0);
  std::string id;
  ReadChunkID(s, id);
  EXPECT_EQ(id, std::string("\1\2\3\4", 4));
  EXPECT_EQ(StrToChunkID("CcnK"), FxChunkMagic);
  EXPECT_EQ(StrToChunkID("Ab"), 0x41620000);
  EXPECT_EQ(StrToChunkID("FxCkXYZ"), FxProgramValues);
}

TEST(FxbChunks, TheReaderSkipsWhatIsNoChunk) {
  // Junk in steps of four, an unknown kind, then a program chunk whose size
  // 0 takes the rest.
  TBE b;
  b.Zeros(4096).Head("Abcd", 0, 0).Head("FPCh", 7, 1).Name("P").L(0).ID("rest").ID("ofit");
  TMemoryStream s = StreamOf(b.Bytes);
  TFxbChunkList list;
  ASSERT_TRUE(ReadFxbChunks(s, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->FxMagic, FxProgramChunk);
  EXPECT_EQ(list[0]->FxID, 7);
  EXPECT_EQ(list[0]->NameText(), "P");
  EXPECT_EQ(std::string(list[0]->Chunk.begin(), list[0]->Chunk.end()), "restofit");

  // Nothing but junk: an empty list, and no failure.
  TMemoryStream junk = StreamOf(std::vector<uint8_t>(103, 0xAB));
  EXPECT_TRUE(ReadFxbChunks(junk, list));
  EXPECT_TRUE(list.empty());
}

TEST(FxbChunks, DamagedFilesFailAsAWhole) {
  const std::vector<float> three = {0.1f, 0.2f, 0.3f};
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  const std::vector<uint8_t> good = TBE().Program(TestID, "A", three).Bytes;
  const std::vector<TCase> cases = {
      {"cut inside a header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"cut inside the name", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"cut inside the values", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"numParams past the end", TBE().Program(TestID, "A", three).Head("FxCk", TestID, 4).Name("B").F(1).Bytes},
      {"numParams 2^31 - 1", TBE().Head("FxCk", TestID, 0x7FFFFFFF).Name("B").Zeros(64).Bytes},
      {"negative numParams", TBE().Head("FxCk", TestID, -1).Name("B").Bytes},
      {"chunkSize past the end", TBE().Head("FPCh", TestID, 1).Name("C").L(9).Zeros(8).Bytes},
      {"negative chunkSize", TBE().Head("FBCh", TestID, 1).Zeros(128).L(-4).Zeros(8).Bytes},
      {"bank chunkSize 2^31 - 1", TBE().Head("FBCh", TestID, 1).Zeros(128).L(0x7FFFFFFF).Bytes},
      {"bank future cut short", TBE().Head("FxBk", TestID, 3).Zeros(100).Bytes},
  };
  for (const TCase& c : cases) {
    TMemoryStream s = StreamOf(c.Bytes);
    TFxbChunkList list;
    EXPECT_FALSE(ReadFxbChunks(s, list)) << c.What;
    EXPECT_TRUE(list.empty()) << c.What;
  }
}

class VSTPlugPresets : public TestPluginFixture {
 protected:
  void SetUp() override {
    TestPluginFixture::SetUp();
    Ctl->valuesPerProgram = 1;
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < 3; ++i) Ctl->params[p][i] = 0.1f * (p + 1) + 0.01f * i;
  }
  std::vector<uint8_t> Save(bool program) {
    TMemoryStream s;
    EXPECT_TRUE(Plugin->SavePreset(s, program));
    return BytesOf(s);
  }
  // Loads Bytes; the plugin calls it made.
  int32_t Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream s = StreamOf(bytes);
    Host.Calls.clear();
    const int32_t before = Ctl->callCount + Ctl->setParamCalls;
    Plugin->LoadPreset(s);
    return Ctl->callCount + Ctl->setParamCalls - before;
  }
  void Zero() {
    for (auto& p : Ctl->params)
      for (float& v : p) v = 0.0f;
  }
  TRecordingMessageSink Sink;
  TMessageSinkScope Scope{&Sink};
};

TEST_F(VSTPlugPresets, AProgramFileByteForByte) {
  Create();
  Plugin->SetProgramNameAt(0, std::string(30, 'q'), false);
  const std::vector<uint8_t> b = Save(true);
  TBE want;
  want.ID("CcnK").L(60).ID("FxCk").L(1).L(TestID).L(1000).L(3).Name(std::string(27, 'q'));
  for (int i = 0; i < 3; ++i) want.F(0.1f + 0.01f * i);
  EXPECT_EQ(b.size(), 68u);
  EXPECT_EQ(b, want.Bytes);

  Zero();
  Load(b);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Ctl->params[0][i], 0.1f + 0.01f * i);
  EXPECT_EQ(std::string(Ctl->names[0]), std::string(27, 'q'));
  EXPECT_TRUE(Sink.Calls.empty());
}

TEST_F(VSTPlugPresets, AValuesBank) {
  Create();
  const std::vector<uint8_t> b = Save(false);
  ASSERT_EQ(b.size(), 156u + 3 * 68u);
  EXPECT_EQ(BE(b, 4), 216);
  EXPECT_EQ(BE(b, 8), FxBankValues);
  EXPECT_EQ(BE(b, 24), 3);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(BE(b, 156 + 68 * p + 8), FxProgramValues);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);

  // Into a plugin of 2 parameters: only those are set.
  Zero();
  Ctl->effect->numParams = 2;
  Plugin->UpdateInfo();
  Load(b);
  for (int p = 0; p < 3; ++p) {
    EXPECT_FLOAT_EQ(Ctl->params[p][0], 0.1f * (p + 1));
    EXPECT_FLOAT_EQ(Ctl->params[p][1], 0.1f * (p + 1) + 0.01f);
    EXPECT_FLOAT_EQ(Ctl->params[p][2], 0.0f);
  }
  EXPECT_STREQ(Ctl->names[2], "Dark");
  EXPECT_EQ(Plugin->GetCurrentProgram(), 0);
}

TEST_F(VSTPlugPresets, ABankOfFivePrograms) {
  Create();
  TBE b;
  b.Head("FxBk", TestID, 5, 216).Zeros(128);
  for (int p = 0; p < 5; ++p) b.Program(TestID, "P" + std::to_string(p), {0.5f + p * 0.1f});
  const int32_t from = Ctl->callCount;
  Load(b.Bytes);
  for (int32_t i = from; i < Ctl->callCount; ++i)
    if (Ctl->calls[i].opcode == effSetProgram) EXPECT_LE(Ctl->calls[i].value, 2);
  EXPECT_STREQ(Ctl->names[2], "P2");
  EXPECT_FLOAT_EQ(Ctl->params[2][0], 0.7f);
}

TEST_F(VSTPlugPresets, TheIDDecides) {
  Create();
  const std::vector<uint8_t> noID = TBE().Program(0, "Z", {0.9f, 0.9f, 0.9f}).Bytes;
  Sink.Answers = {MsgAnswerNo};
  Load(noID);
  ASSERT_EQ(Sink.Calls.size(), 1u);
  EXPECT_EQ(Sink.Calls[0].Caption, "Confirm");
  EXPECT_EQ(Sink.Calls[0].Text, "This preset has an invalid ID. Do you want to try to load it anyway?");
  EXPECT_EQ(Sink.Calls[0].Flags, MsgButtonsYesNo | MsgIconQuestion);
  EXPECT_FLOAT_EQ(Ctl->params[0][0], 0.1f);
  EXPECT_EQ(Host.Calls.front(), "ShowText ^eThis preset is not for this plugin");

  Sink.Answers = {MsgAnswerYes};
  Load(noID);
  EXPECT_FLOAT_EQ(Ctl->params[0][0], 0.9f);

  Sink.Calls.clear();
  Load(TBE().Program(0x12345678, "F", {0.3f}).Bytes);
  EXPECT_TRUE(Sink.Calls.empty());
  EXPECT_FLOAT_EQ(Ctl->params[0][0], 0.9f);
  EXPECT_EQ(Host.Calls.front(), "ShowText ^eThis preset is not for this plugin");

  // A chunk for a plugin that keeps none.
  Load(TBE().Head("FPCh", TestID, 1).Name("C").L(4).F(0.2f).Bytes);
  EXPECT_EQ(Ctl->setChunkCalls, 0);
  EXPECT_EQ(Host.Calls.front(), "ShowText ^eThis preset is not for this plugin");
}

TEST_F(VSTPlugPresets, ADamagedFileReachesNoPlugin) {
  Create();
  const std::vector<std::vector<uint8_t>> files = {
      TBE().Head("FxCk", TestID, 3).Bytes,
      TBE().Head("FxCk", TestID, 1000).Name("N").F(0.5f).Bytes,
      TBE().Head("FxCk", TestID, -2).Name("N").Bytes,
      TBE().Head("FPCh", TestID, 1).Name("N").L(100).Zeros(4).Bytes,
      TBE().Head("FPCh", TestID, 1).Name("N").L(-1).Zeros(4).Bytes,
  };
  for (const auto& f : files) {
    EXPECT_EQ(Load(f), 0);
    EXPECT_EQ(Host.Calls, std::vector<std::string>{"ShowText ^eThis preset file is damaged"});
  }
  // No chunk at all: nothing, and nothing said.
  EXPECT_EQ(Load(std::vector<uint8_t>(64, 1)), 0);
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_TRUE(Sink.Calls.empty());
}

TEST_F(VSTPlugPresets, ChunkFiles) {
  Ctl->flags |= effFlagsProgramChunks;
  Create();
  for (const bool program : {true, false}) {
    const std::vector<uint8_t> b = Save(program);
    const size_t at = program ? 56 : 156;
    ASSERT_EQ(b.size(), at + 4 + 12);
    EXPECT_EQ(BE(b, 4), (program ? 52 : 152) + 12);
    EXPECT_EQ(BE(b, at), 12);
    Zero();
    Ctl->setChunkCalls = 0;
    Load(b);
    EXPECT_EQ(Ctl->setChunkCalls, 1);
    EXPECT_EQ(Ctl->setChunkIndex, program ? 1 : 0);
    EXPECT_FLOAT_EQ(Ctl->params[0][2], 0.12f);
  }

  // No chunk to save: false, and nothing written.
  for (const int32_t bad : {tpNullChunk, tpNegativeChunk}) {
    Ctl->bad = bad;
    TMemoryStream s;
    EXPECT_FALSE(Plugin->SavePreset(s, true));
    EXPECT_FALSE(Plugin->SavePreset(s, false));
    EXPECT_EQ(s.Size(), 0);
  }
}

TEST_F(VSTPlugPresets, AFailedAtomicSaveKeepsTheOldFile) {
  Create();
  const fs::path dir = fs::path(TAVMIR_TEST_VST_DIR).parent_path() / "vst-presets";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "old.fxp";
  { std::ofstream(file, std::ios::binary) << "old preset"; }
  TMemoryStream s;
  ASSERT_TRUE(Plugin->SavePreset(s, true));
  SetAtomicSaveTestHook([](const fs::path&) { return false; });
  const bool saved = AtomicSaveFile(file, std::string_view(reinterpret_cast<const char*>(s.Memory()), s.Size()));
  SetAtomicSaveTestHook(nullptr);
  EXPECT_FALSE(saved);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old preset");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  ASSERT_TRUE(AtomicSaveFile(file, std::string_view(reinterpret_cast<const char*>(s.Memory()), s.Size())));
  TFileStream f(file.string(), TFileMode::OpenRead);
  Zero();
  Plugin->LoadPreset(f);
  EXPECT_FLOAT_EQ(Ctl->params[0][1], 0.11f);
}

// The seed corpora of the preset and state fuzz targets, written by our
// writers from the test plugin into <folder>/<target>/.
TEST_F(VSTPlugPresets, WriteFuzzSeeds) {
  const char* root = std::getenv("TAVMIR_WRITE_VST_SEEDS");
  if (!root) GTEST_SKIP() << "set TAVMIR_WRITE_VST_SEEDS to tests/fuzz/corpus to write them";
  const auto write = [&](const char* target, const char* name, TMemoryStream& s) {
    const fs::path dir = fs::path(root) / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(s.Memory()), s.Size());
  };
  Ctl->numPrograms = 2;
  for (const bool chunks : {false, true}) {
    if (chunks) Ctl->flags |= effFlagsProgramChunks;
    Create();
    TMemoryStream fxp, fxb, state;
    ASSERT_TRUE(Plugin->SavePreset(fxp, true));
    ASSERT_TRUE(Plugin->SavePreset(fxb, false));
    Plugin->SaveLoadState(state, true);
    write("VstPreset_fuzz", chunks ? "chunk.fxp" : "values.fxp", fxp);
    write("VstPreset_fuzz", chunks ? "chunk.fxb" : "values.fxb", fxb);
    write("VstState_fuzz", chunks ? "chunk.state" : "values.state", state);
  }
  TMemoryStream oldest, empty;
  for (const int32_t v : {5, 0x3F000000, 0x3F200000, 0x3F400000, 0x3F600000, 0x3F800000, 1})
    oldest.WriteBuffer(&v, 4);
  oldest.WriteBuffer("Oldest\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 25);
  const int32_t marker = 123456;
  empty.WriteBuffer(&marker, 4);
  write("VstState_fuzz", "oldest.state", oldest);
  write("VstState_fuzz", "empty.state", empty);
}
