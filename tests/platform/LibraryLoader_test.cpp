#include "LibraryLoader.h"

#include <gtest/gtest.h>

#include "RerunSelf.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The loader maps a file's segments as its headers say: a cut-off library
// would end the process with SIGBUS. Every file that is no loadable library
// of this machine is "not available" with its reason, before the loader sees
// it.
TEST(LibraryLoader, FilesThatAreNoLibraryOfThisMachineAreRefusedFirst) {
  std::ifstream in(StubA, std::ios::binary);
  const std::string stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(stub.size(), 4096u);
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(stub.data());
  const size_t headersEnd = header->e_phoff + header->e_phnum * sizeof(ElfW(Phdr));

  char pattern[] = "/tmp/tavmir_libs_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  auto variant = [&](const std::string& name, std::string bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  auto patched = [&](size_t offset, char value) {
    std::string bytes = stub;
    bytes[offset] = value;
    return bytes;
  };
  ASSERT_EQ(mkfifo((dir + "/fifo.so").c_str(), 0600), 0);
  const struct {
    std::string Path;
    const char* Says;
  } cases[] = {
      {variant("cut.so", stub.substr(0, stub.size() / 2)), "cut off"},
      {variant("headers.so", stub.substr(0, headersEnd)), "cut off"},
      {variant("half-headers.so", stub.substr(0, headersEnd - 8)), "cut off"},
      {variant("short.so", stub.substr(0, 20)), "too short"},
      {variant("empty.so", ""), "too short"},
      {variant("text.so", std::string(100, 'x')), "not an ELF file"},
      {variant("class.so", patched(EI_CLASS, ELFCLASS32)), "word size"},
      {variant("order.so", patched(EI_DATA, ELFDATA2MSB)), "byte order"},
      {variant("machine.so", patched(offsetof(ElfW(Ehdr), e_machine), 0x28)), "architecture"},
      {variant("program.so", patched(offsetof(ElfW(Ehdr), e_type), ET_EXEC)), "not a shared library"},
      {dir + "/fifo.so", "not a regular file"},
      {dir, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TLibrary lib = OpenLibrary(c.Path);
    EXPECT_FALSE(lib.Available());
    EXPECT_NE(lib.Error.find("not available"), std::string::npos) << lib.Error;
    EXPECT_NE(lib.Error.find(c.Says), std::string::npos) << lib.Error;
  }
  EXPECT_EQ(CheckLibraryFile(StubA), "");
  EXPECT_TRUE(OpenLibrary(variant("copy.so", stub)).Available());
  std::filesystem::remove_all(dir);
}
