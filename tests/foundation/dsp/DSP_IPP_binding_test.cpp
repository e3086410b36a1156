#include "dsp/DSP_IPP.h"

#include <gtest/gtest.h>

#include "RerunSelf.h"

#include <dlfcn.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/SysTools.h"


namespace {

const std::string Stubs = TAVMIR_DIST_DIR "/stubs";
const std::string CompleteStub = Stubs + "/complete/DSP_IPP.so";
const std::string MissingOneStub = Stubs + "/missing_one/DSP_IPP.so";
const std::string DirtyFPStub = Stubs + "/dirty_fp/DSP_IPP.so";
const std::string RealLibrary = TAVMIR_DIST_DIR "/DSP_IPP.so";

std::vector<std::string> UnboundNames() {
  std::vector<std::string> names;
#define COLLECT_UNBOUND(name) \
  if (!name) names.push_back(#name);
  IPP_BOUND_ENTRY_POINTS(COLLECT_UNBOUND)
#undef COLLECT_UNBOUND
  return names;
}

std::vector<void*> ProcValues() {
  std::vector<void*> values;
#define COLLECT_VALUE(name) values.push_back(reinterpret_cast<void*>(name));
  IPP_BOUND_ENTRY_POINTS(COLLECT_VALUE)
#undef COLLECT_VALUE
  return values;
}

size_t ListedCount() { return ProcValues().size(); }

bool IsInProcess(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

std::string ProgramFolder() {
  char* real = realpath("/proc/self/exe", nullptr);
  std::string path = real ? real : "";
  free(real);
  return path.substr(0, path.rfind('/') + 1);
}

class Binding : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    UnloadIPPLibrary();
    IPPLibraryName = IPPLibraryFileName;
  }
};

}  // namespace

TEST_F(Binding, MissingFileAnswersFalseAndALaterCallRetries) {
  IPPLibraryName = Stubs + "/no_such_folder/DSP_IPP.so";
  EXPECT_FALSE(LoadIPPLibrary());
  EXPECT_EQ(IPPLibraryHandle.load(), nullptr);
  EXPECT_EQ(UnboundNames().size(), ListedCount());
  EXPECT_FALSE(IPPLibraryComplete());
  EXPECT_FALSE(LoadIPPLibrary());  // still missing: tried again, still nothing

  IPPLibraryName = CompleteStub;
  EXPECT_TRUE(LoadIPPLibrary());
  EXPECT_NE(IPPLibraryHandle.load(), nullptr);
  EXPECT_TRUE(UnboundNames().empty());
  EXPECT_TRUE(IPPLibraryComplete());
}

TEST_F(Binding, MissingExportLeavesExactlyItsVariableNil) {
  IPPLibraryName = MissingOneStub;
  EXPECT_FALSE(LoadIPPLibrary());
  void* handle = IPPLibraryHandle.load();
  EXPECT_NE(handle, nullptr);  // the library stays loaded
  EXPECT_EQ(UnboundNames(), std::vector<std::string>{"ippsSum_32f"});
  EXPECT_FALSE(IPPLibraryComplete());

  // Later calls find it loaded: True, whatever the name says now, and the
  // variables stay as they are.
  const std::vector<void*> before = ProcValues();
  IPPLibraryName = CompleteStub;
  EXPECT_TRUE(LoadIPPLibrary());
  EXPECT_EQ(IPPLibraryHandle.load(), handle);
  EXPECT_EQ(ProcValues(), before);
  EXPECT_FALSE(IPPLibraryComplete());
  EXPECT_FALSE(IsInProcess(CompleteStub));

  ippsZero_32f_t zero = nullptr;
  EXPECT_TRUE(BindIPPProc(zero, "ippsZero_32f"));
  EXPECT_EQ(zero, ippsZero_32f);
  ippsSum_32f_t sum = nullptr;
  ASSERT_TRUE(BindIPPProc(sum, "ippsMax_32f"));  // any non-nil value first
  EXPECT_FALSE(BindIPPProc(sum, "ippsSum_32f"));
  EXPECT_EQ(sum, nullptr);
}

TEST_F(Binding, LoadRestoresTheProgramsFloatingPointState) {
  IPPLibraryName = DirtyFPStub;
  ASSERT_TRUE(LoadIPPLibrary());
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, static_cast<uint32_t>(DefaultMXCSR) & 0xFFC0u);
  EXPECT_EQ(GetX87ControlWord() & 0xFFBF, 0x033F);
  uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  EXPECT_EQ(status & 0x3F, 0) << "pending x87 exceptions";

  // The stub does leave the state dirty: its control entry point shows it.
  ippSetFlushToZero(1, nullptr);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x5F80u);
  EXPECT_EQ(GetX87ControlWord() & 0xFFBF, 0x0C3F);
  ResetX87();
  ApplyDefaultMXCSR();
}

TEST_F(Binding, FolderIsJoinedWithASeparator) {
  EXPECT_EQ(IPPLibraryPathIn("/opt/host/"), "/opt/host/DSP_IPP.so");
  EXPECT_EQ(IPPLibraryPathIn("/opt/host"), "/opt/host/DSP_IPP.so");
  EXPECT_EQ(IPPLibraryPathIn(""), "DSP_IPP.so");
  for (const std::string& folder : {Stubs + "/complete", Stubs + "/complete/"}) {
    UnloadIPPLibrary();
    IPPLibraryName = IPPLibraryPathIn(folder);
    EXPECT_TRUE(LoadIPPLibrary()) << folder;
    EXPECT_TRUE(IsInProcess(CompleteStub)) << folder;
  }
}

TEST_F(Binding, NamesResolveAgainstTheBindingsOwnFolder) {
  const std::string folder = ProgramFolder();  // the binding is linked into this program
  IPPLibraryName = "DSP_IPP.so";
  EXPECT_EQ(ResolvedIPPLibraryPath(), folder + "DSP_IPP.so");
  IPPLibraryName = "sub/DSP_IPP.so";
  EXPECT_EQ(ResolvedIPPLibraryPath(), folder + "sub/DSP_IPP.so");
  IPPLibraryName = CompleteStub;
  EXPECT_EQ(ResolvedIPPLibraryPath(), CompleteStub);
  IPPLibraryName = "";
  EXPECT_EQ(ResolvedIPPLibraryPath(), "");
  EXPECT_FALSE(LoadIPPLibrary());
}

// The loader reads LD_LIBRARY_PATH once at start, so the check runs in a
// child started with the variable pointing at the decoy's folder.
TEST_F(Binding, DecoyOnTheLibraryPathIsNeverLoaded) {
  const std::string decoyFolder = Stubs + "/decoy";
  if (std::getenv("TAVMIR_BINDING_CHILD")) {
    // No DSP_IPP.so beside the program: the default name does not load...
    EXPECT_FALSE(LoadIPPLibrary());
    EXPECT_FALSE(IsInProcess("DSP_IPP.so"));
    EXPECT_FALSE(IsInProcess(decoyFolder + "/DSP_IPP.so"));
    // ...although the search path would have found the decoy.
    void* direct = dlopen("DSP_IPP.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(direct, nullptr) << dlerror();
    if (direct) dlclose(direct);
    return;
  }
  int status = 0;
  EXPECT_TRUE(RerunSelfWithLibraryPath(decoyFolder, "TAVMIR_BINDING_CHILD",
                                       "Binding.DecoyOnTheLibraryPathIsNeverLoaded", &status))
      << "child status " << status;
}

TEST_F(Binding, UnloadLeavesEveryVariableNil) {
  IPPLibraryName = CompleteStub;
  ASSERT_TRUE(LoadIPPLibrary());
  UnloadIPPLibrary();
  EXPECT_EQ(IPPLibraryHandle.load(), nullptr);
  EXPECT_EQ(UnboundNames().size(), ListedCount());
  EXPECT_FALSE(IPPLibraryComplete());
  EXPECT_FALSE(IsInProcess(CompleteStub));
  UnloadIPPLibrary();  // not loaded: nothing happens
  EXPECT_EQ(IPPLibraryHandle.load(), nullptr);
}

TEST_F(Binding, OurLibraryBindsCompletely) {
  IPPLibraryName = RealLibrary;
  ASSERT_TRUE(LoadIPPLibrary()) << "unbound: " << ::testing::PrintToString(UnboundNames());
  EXPECT_TRUE(IPPLibraryComplete());
  EXPECT_EQ(ListedCount(), static_cast<size_t>(DSP_IPP_SIGNAL_ENTRY_POINT_COUNT + DSP_IPP_IMAGE_ENTRY_POINT_COUNT));
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, static_cast<uint32_t>(DefaultMXCSR) & 0xFFC0u);
  const float values[4] = {1.0f, 2.0f, 3.0f, 4.5f};
  float sum = 0.0f;
  EXPECT_EQ(ippsSum_32f(values, 4, &sum, ippAlgHintAccurate), ippStsNoErr);
  EXPECT_EQ(sum, 10.5f);
}
