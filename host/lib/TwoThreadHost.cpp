#include "TwoThreadHost.h"


TAudioLoop::TAudioLoop(TPluginHost& host, TBlockHook beforeBlock)
    : host_(host), beforeBlock_(std::move(beforeBlock)), thread_([this] { Run(); }) {}

TAudioLoop::~TAudioLoop() { Stop(); }

void TAudioLoop::Stop() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void TAudioLoop::Run() {
  try {
    for (int64_t block = 0; !stop_.load(std::memory_order_acquire); ++block) {
      if (beforeBlock_) beforeBlock_(host_, block);
      host_.RenderBlock();
      blocks_.store(block + 1, std::memory_order_release);
      // Leaves the host lock free for a moment, as a real audio thread does
      // between its periods.
      std::this_thread::yield();
    }
  } catch (...) {
    failure_ = std::current_exception();
  }
}

bool TAudioLoop::WaitForBlocks(int64_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Blocks() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::string RunTwoThreads(const TPluginLibrary& library, const THostSettings& settings,
                          const TControlRoutine& control, const TBlockHook& beforeBlock) {
  std::string error;
  std::exception_ptr failure;
  std::thread controlThread([&] {
    try {
      TPluginHost host(library);
      if (!host.Start(settings)) {
        error = host.Error();
        return;
      }
      {
        TAudioLoop audio(host, beforeBlock);
        try {
          control(host, audio);
        } catch (...) {
          failure = std::current_exception();
        }
        audio.Stop();
        if (!failure) failure = audio.Failure();
      }
      host.Destroy();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  controlThread.join();
  if (failure) std::rethrow_exception(failure);
  return error;
}
