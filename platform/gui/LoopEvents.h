#pragma once
// What the loop asks of a window-system connection: descriptors to wait on,
// reading what is pending (native events become messages through the
// toolkit), and flushing output before a wait.
#include <vector>

class ILoopEvents {
 public:
  virtual ~ILoopEvents() = default;
  virtual std::vector<int> Fds() const = 0;
  virtual void ReadPending() = 0;
  virtual void Flush() = 0;
};
