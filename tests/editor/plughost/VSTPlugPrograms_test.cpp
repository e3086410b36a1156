// Naming and switching programs, the wrapper's own copies of programs and
// snapshots, on the test plugin with 3 programs of 3 values each.
#include <algorithm>
#include <string>

#include "TestPluginFixture.h"

class VSTPlugPrograms : public TestPluginFixture {
 protected:
  void SetUp() override {
    TestPluginFixture::SetUp();
    Ctl->valuesPerProgram = 1;
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < 3; ++i) Ctl->params[p][i] = 0.1f * (p + 1) + 0.01f * i;
  }
  // The effSetProgram values sent from call From on.
  std::vector<intptr_t> ProgramsSet(int32_t from) const {
    std::vector<intptr_t> r;
    for (int32_t i = from; i < Ctl->callCount; ++i)
      if (Ctl->calls[i].opcode == effSetProgram) r.push_back(Ctl->calls[i].value);
    return r;
  }
};

TEST_F(VSTPlugPrograms, ANameIsCutTo63AndSetOnItsOwnProgram) {
  Create();
  const int32_t from = Ctl->callCount;
  Plugin->SetProgramNameAt(2, std::string(70, 'n'), false);
  EXPECT_EQ(Ctl->lastNameLength, 63);
  EXPECT_EQ(std::string(Ctl->names[2]), std::string(63, 'n'));
  EXPECT_EQ(std::string(Ctl->names[0]), "Init");
  const std::vector<int32_t> ops = Opcodes(from, effGetProgram);
  EXPECT_EQ(ops, (std::vector<int32_t>{effSetProgram, effSetProgramName, effSetProgram, effGetProgramName}));
  EXPECT_EQ(ProgramsSet(from), (std::vector<intptr_t>{2, 0}));

  // Without plugin programs the name is answered, not set.
  Plugin->SetUsePluginPrograms(false);
  std::string name = "Other";
  Plugin->SetProgramName(0, name, true);
  EXPECT_EQ(name, "Init");
  EXPECT_EQ(std::string(Ctl->names[0]), "Init");
}

TEST_F(VSTPlugPrograms, ProgramsOutsideTheCountSendNothing) {
  Create();
  const int32_t from = Ctl->callCount;
  for (const int32_t index : {-1, 3, 1000}) {
    Plugin->SetProgram(index);
    Plugin->SetProgramRaw(index);
    Plugin->SetProgramNameAt(index, "X", false);
  }
  EXPECT_TRUE(ProgramsSet(from).empty());
  EXPECT_EQ(CountOf(effSetProgramName), 0);
}

TEST_F(VSTPlugPrograms, WithoutPluginProgramsEditsAreDroppedWhenLeft) {
  Create();
  Plugin->SetUsePluginPrograms(false);
  Plugin->SetProgram(1);
  ASSERT_TRUE(Plugin->CurrentState.Valid);
  EXPECT_EQ(Plugin->CurrentState.Program, 1);
  Plugin->SetParameter(0, true, 0.9f, false);
  Plugin->SetProgram(2);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 2);
  Plugin->SetProgram(1);
  EXPECT_FLOAT_EQ(Plugin->GetParameter(0), 0.2f);
  EXPECT_FLOAT_EQ(Ctl->params[1][0], 0.2f);
  // Back on: the copy is released.
  Plugin->SetUsePluginPrograms(true);
  EXPECT_FALSE(Plugin->CurrentState.Valid);
}

TEST_F(VSTPlugPrograms, TheWrapperFollowsAProgramChangeOfThePlugin) {
  Create();
  Plugin->SetUsePluginPrograms(false);
  Plugin->SetParameter(1, true, 0.77f, false);
  // The plugin switches to program 2 and announces it; the display update
  // it sends again from inside effSetProgram is not followed twice.
  Ctl->program = 2;
  Ctl->hookOpcode = effSetProgram;
  Ctl->hookCallCount = 4;
  Ctl->hookCall = {audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f};
  CallHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 2);
  EXPECT_EQ(Plugin->CurrentState.Program, 2);
  EXPECT_FLOAT_EQ(Ctl->params[0][1], 0.11f);  // program 0's edit dropped
  EXPECT_FALSE(Plugin->InProgramCheck);
}

TEST_F(VSTPlugPrograms, VersionOneSnapshotsGoIntoTheirOwnPrograms) {
  Ctl->vstVersion = 1;
  Create();
  ASSERT_EQ(Plugin->ProgramSnapshots.size(), 3u);
  // The plugin forgets program 1's values; its snapshot brings them back.
  Ctl->params[1][0] = 0.0f;
  Plugin->SetProgram(1);
  EXPECT_EQ(Plugin->GetCurrentProgram(), 1);
  EXPECT_FLOAT_EQ(Ctl->params[1][0], 0.2f);
  Plugin->SetProgram(0);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Ctl->params[0][i], 0.1f + 0.01f * i);
  EXPECT_EQ(std::string(Ctl->names[0]), "Init");
  EXPECT_EQ(std::string(Ctl->names[1]), "Bright");
}

TEST_F(VSTPlugPrograms, ASnapshotSetsNoMoreValuesThanBothCounts) {
  Create();
  Plugin->StoreSnapshot();
  EXPECT_TRUE(Plugin->SnapshotStored);
  for (int i = 0; i < 5; ++i) Ctl->params[0][i] = 0.5f;
  Ctl->effect->numParams = 2;
  Ctl->setParamCalls = 0;
  Plugin->RestoreSnapshot();
  EXPECT_EQ(Ctl->setParamCalls, 2);
  Ctl->effect->numParams = 5;
  Ctl->setParamCalls = 0;
  Plugin->RestoreSnapshot();
  EXPECT_EQ(Ctl->setParamCalls, 3);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Ctl->params[0][i], 0.1f + 0.01f * i);
  EXPECT_FLOAT_EQ(Ctl->params[0][3], 0.5f);
  EXPECT_EQ(std::string(Ctl->names[0]), "Init");
}
