#include "LibraryLoader.h"

#include <gtest/gtest.h>

#include "RerunSelf.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

const std::string Dist = TAVMIR_DIST_DIR "/";
const std::string StubA = Dist + "libtavmir_stub_a.so";
const std::string StubB = Dist + "libtavmir_stub_b.so";
const std::string StubBare = Dist + "libtavmir_stub_bare.so";

using StubFn = int (*)();

std::string RealFolder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  std::string result = real ? std::string(real) + "/" : folder;
  free(real);
  return result;
}

}  // namespace

TEST(LibraryLoader, OpensByAbsolutePathAndFindsEntryPoints) {
  TLibrary lib = OpenLibrary(StubA);
  ASSERT_TRUE(lib.Available()) << lib.Error;
  auto value = reinterpret_cast<StubFn>(LibrarySymbol(lib, "tavmir_stub_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 1);
  EXPECT_EQ(LibrarySymbol(lib, "tavmir_stub_missing"), nullptr);
  CloseLibrary(lib);
  EXPECT_FALSE(lib.Available());
  EXPECT_EQ(LibrarySymbol(lib, "tavmir_stub_value"), nullptr);
}

TEST(LibraryLoader, RefusesRelativeAndBareNamesWithoutSearching) {
  // Each of these would load if handed to dlopen: the C library by its bare
  // name, the stub by a path relative to the working folder.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(TAVMIR_DIST_DIR), 0);
  for (const char* name : {"libc.so.6", "libtavmir_stub_a.so", "./libtavmir_stub_a.so",
                           "../dist/libtavmir_stub_a.so", ""}) {
    TLibrary lib = OpenLibrary(name);
    EXPECT_FALSE(lib.Available()) << name;
    EXPECT_NE(lib.Error.find("not available"), std::string::npos) << name;
  }
  EXPECT_EQ(chdir(cwd), 0);
}

// The loader reads LD_LIBRARY_PATH once at start, so the check runs in a
// child started with the variable pointing at the stubs.
TEST(LibraryLoader, BareNameRefusedWithLibraryPathSet) {
  if (std::getenv("TAVMIR_LOADER_CHILD")) {
    TLibrary lib = OpenLibrary("libtavmir_stub_a.so");
    EXPECT_FALSE(lib.Available());
    // Never handed to the loader: the library is not in the process...
    EXPECT_EQ(dlopen("libtavmir_stub_a.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
    // ...although the loader would have found it by the search path.
    void* direct = dlopen("libtavmir_stub_a.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(direct, nullptr) << dlerror();
    if (direct) dlclose(direct);
    return;
  }
  int status = 0;
  EXPECT_TRUE(RerunSelfWithLibraryPath(TAVMIR_DIST_DIR, "TAVMIR_LOADER_CHILD",
                                       "LibraryLoader.BareNameRefusedWithLibraryPathSet", &status))
      << "child status " << status;
}

TEST(LibraryLoader, MissingFileAndMissingEntryPointAreNotAvailable) {
  TLibrary missing = OpenLibrary(Dist + "libtavmir_no_such_stub.so");
  EXPECT_FALSE(missing.Available());
  EXPECT_NE(missing.Error.find("not available"), std::string::npos);
  EXPECT_NE(missing.Error.find("libtavmir_no_such_stub.so"), std::string::npos) << missing.Error;
  EXPECT_EQ(LibrarySymbol(missing, "tavmir_stub_value"), nullptr);

  TLibrary bare = OpenLibrary(StubBare);
  ASSERT_TRUE(bare.Available()) << bare.Error;
  EXPECT_EQ(LibrarySymbol(bare, "tavmir_stub_value"), nullptr);
  EXPECT_NE(LibrarySymbol(bare, "tavmir_stub_other"), nullptr);
  CloseLibrary(bare);
}

TEST(LibraryLoader, SameNamesInTwoLibrariesDoNotClash) {
  TLibrary a = OpenLibrary(StubA);
  TLibrary b = OpenLibrary(StubB);
  ASSERT_TRUE(a.Available() && b.Available()) << a.Error << b.Error;
  EXPECT_EQ(reinterpret_cast<StubFn>(LibrarySymbol(a, "tavmir_stub_value"))(), 1);
  EXPECT_EQ(reinterpret_cast<StubFn>(LibrarySymbol(b, "tavmir_stub_value"))(), 2);
  // B's own call goes to B's definition: A's symbols were not made global.
  EXPECT_EQ(reinterpret_cast<StubFn>(LibrarySymbol(b, "tavmir_stub_value_indirect"))(), 2);
  EXPECT_EQ(reinterpret_cast<StubFn>(LibrarySymbol(a, "tavmir_stub_value_indirect"))(), 1);
  CloseLibrary(b);
  CloseLibrary(a);
}

TEST(LibraryLoader, ModuleFolderOfProgramAndLibrary) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string program(exe, static_cast<size_t>(n));
  program.erase(program.rfind('/') + 1);
  static int local = 0;
  EXPECT_EQ(ModuleFolderOf(&local), program);

  TLibrary lib = OpenLibrary(StubA);
  ASSERT_TRUE(lib.Available()) << lib.Error;
  EXPECT_EQ(ModuleFolderOf(LibrarySymbol(lib, "tavmir_stub_value")), RealFolder(TAVMIR_DIST_DIR));
  CloseLibrary(lib);

  EXPECT_EQ(ModuleFolderOf(nullptr), "");
}
