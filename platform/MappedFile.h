#pragma once
// Read-only views of a regular file. One object owns one descriptor; views
// are mapped and unmapped on demand, at offsets that are multiples of the
// page granularity.
#include <cstdint>
#include <memory>
#include <string>

class TMappedFile {
 public:
  // Opens FileName read-only, close-on-exec and non-blocking (a FIFO never
  // blocks the open). Anything but a regular file is refused: the answer is
  // then null and Error, when given, names the reason.
  static std::unique_ptr<TMappedFile> Open(const std::string& fileName, std::string* error = nullptr);

  ~TMappedFile();  // closes the descriptor unless Close ran
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  int64_t FileSize() const { return size_; }

  // A read-only shared view of Size bytes from Offset (a multiple of
  // PageGranularity), or null when it cannot be made.
  void* MapView(int64_t offset, int64_t size);
  static void UnmapView(void* view, int64_t size);

  // An independent object on a duplicate of the descriptor; null on failure.
  std::unique_ptr<TMappedFile> Duplicate() const;

  // Closes the descriptor now; answers false when the system refused.
  bool Close();

 private:
  TMappedFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  int fd_;
  int64_t size_;
};

// The size of a memory page: view offsets are multiples of it.
int32_t PageGranularity();

// Tests only: the Nth later MapView call (1 = the next one) fails; 0 turns
// the hook off.
void SetMapViewTestHook(int32_t failingCall);
