#include "LibraryLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// ElfW names the types of this process's own class.
#if defined(__x86_64__)
constexpr int NativeMachine = EM_X86_64;
#elif defined(__i386__)
constexpr int NativeMachine = EM_386;
#elif defined(__aarch64__)
constexpr int NativeMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int NativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr int NativeMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int NativeMachine = EM_PPC64;
#else
#error "the library check needs this machine's ELF architecture"
#endif
constexpr unsigned char NativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char NativeData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

std::string CheckElf(int fd, uint64_t fileSize) {
  ElfW(Ehdr) header;
  if (fileSize < sizeof header || !ReadAt(fd, &header, sizeof header, 0))
    return "too short for an ELF header";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (header.e_ident[EI_CLASS] != NativeClass) return "an ELF file of the other word size";
  if (header.e_ident[EI_DATA] != NativeData) return "an ELF file of the other byte order";
  if (header.e_machine != NativeMachine) return "an ELF file for another architecture";
  if (header.e_type != ET_DYN) return "not a shared library";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
    return "a damaged ELF header (no program headers)";
  const uint64_t tableEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (header.e_phoff > fileSize || tableEnd > fileSize || tableEnd < header.e_phoff)
    return "cut off: its program headers lie beyond the end of the file";
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!ReadAt(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)))
      return "cannot read its program headers";
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    const uint64_t end = uint64_t{segment.p_offset} + segment.p_filesz;
    if (end < segment.p_offset || end > fileSize)
      return "cut off: a loadable segment ends at byte " + std::to_string(end) + " of a " +
             std::to_string(fileSize) + "-byte file";
  }
  return std::string();
}

}  // namespace

std::string CheckLibraryFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  std::string fault;
  if (fstat(fd, &st) != 0) fault = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) fault = "not a regular file";
  else fault = CheckElf(fd, static_cast<uint64_t>(st.st_size));
  close(fd);
  return fault;
}

TLibrary OpenLibrary(const std::string& path) {
  TLibrary library;
  if (path.empty() || path[0] != '/') {
    // dlopen searches the library path for a bare name and resolves a
    // relative one against the working folder: neither names a fixed file.
    library.Error = "not available: \"" + path + "\" is not an absolute path";
    return library;
  }
  if (const std::string fault = CheckLibraryFile(path); !fault.empty()) {
    library.Error = "not available: \"" + path + "\": " + fault;
    return library;
  }
  dlerror();
  library.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.Handle) {
    const char* text = dlerror();
    library.Error = std::string("not available: ") + (text ? text : path.c_str());
  }
  return library;
}

void* LibrarySymbol(const TLibrary& library, const char* name) {
  if (!library.Handle || !name) return nullptr;
  return dlsym(library.Handle, name);
}

void CloseLibrary(TLibrary& library) {
  if (library.Handle) dlclose(library.Handle);
  library.Handle = nullptr;
  library.Error = "not available: closed";
}

static std::string FolderOf(const std::string& file) {
  std::string path = file;
  if (char* real = realpath(file.c_str(), nullptr)) {
    path = real;
    free(real);
  }
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
    return std::string();
  // The program itself has an empty name in the loader's list; its file is
  // found through /proc, whatever the working folder is now.
  if (map->l_name && map->l_name[0] != '\0') return FolderOf(map->l_name);
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return FolderOf(std::string(buffer, static_cast<size_t>(n)));
}

std::string ResolveLibraryPath(const std::string& name, const void* anchor) {
  if (name.empty()) return std::string();
  if (name.front() == '/') return name;
  const std::string folder = ModuleFolderOf(anchor);
  if (folder.empty()) return std::string();
  return folder + name;  // ModuleFolderOf ends in '/'
}

std::string LibrarySoname(const TLibrary& library) {
  if (!library.Available()) return std::string();
  link_map* map = nullptr;
  if (dlinfo(library.Handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return std::string();
  const char* strings = nullptr;
  ElfW(Xword) soname = 0;
  bool hasSoname = false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    // The loader has relocated the address entries of a loaded object.
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (d->d_tag == DT_SONAME) {
      soname = d->d_un.d_val;
      hasSoname = true;
    }
  }
  if (!strings || !hasSoname) return std::string();
  return std::string(strings + soname);
}
