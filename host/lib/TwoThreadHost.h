#pragma once
// The two-thread mode: an audio thread renders blocks in a loop (each block
// followed by the kills the plugin asked for) while a control thread, which
// created the instance and counts as the GUI thread, sends parameter changes,
// messages, events and idle calls. Control calls are never sent from inside
// an audio call: they come from the control thread only.
#include "PluginHost.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

// Runs on the audio thread before each block, with the block's number from
// 0: the place to start and release notes.
using TBlockHook = std::function<void(TPluginHost& host, int64_t block)>;

// The audio thread: renders blocks of the host's block length until Stop.
class TAudioLoop {
 public:
  // Starts the thread; Host must run an instance and outlive the loop.
  explicit TAudioLoop(TPluginHost& host, TBlockHook beforeBlock = {});
  ~TAudioLoop();  // stops and joins
  TAudioLoop(const TAudioLoop&) = delete;
  TAudioLoop& operator=(const TAudioLoop&) = delete;

  // Asks the loop to end after the block in progress and joins the thread.
  void Stop();
  int64_t Blocks() const { return blocks_.load(std::memory_order_acquire); }
  // What the block hook or a render threw; the loop ended there. Read after
  // Stop.
  std::exception_ptr Failure() const { return failure_; }
  // Waits until at least Count blocks are done; false when Timeout passed.
  bool WaitForBlocks(int64_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void Run();

  TPluginHost& host_;
  TBlockHook beforeBlock_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> blocks_{0};
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs the two-thread mode on two new threads. The control thread creates the
// instance with Settings (start-up included), starts the audio loop, runs
// Control, stops the loop, destroys the instance; both threads are joined
// before this returns. Answers an empty text, or why the instance could not
// be created. An exception from Control is passed on after the join.
using TControlRoutine = std::function<void(TPluginHost& host, TAudioLoop& audio)>;
std::string RunTwoThreads(const TPluginLibrary& library, const THostSettings& settings,
                          const TControlRoutine& control, const TBlockHook& beforeBlock = {});
