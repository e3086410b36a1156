// Feeds bytes to the synth state stream reader alone, with no engine: the
// bytes parse into a state record, in the two forms of the engine's target
// (a "BODY" prefix marks a decompressed body, given the version 19 and
// compressed; anything else is the host's stream as it stands). A record that
// reads must write a stream that reads back and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/SynthStartup.h"
#include "state/SynthState.h"
#include "StateFuzzInput.h"
#include "Streams.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}


TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

std::string Written(const TSynthState& state) {
  TMemoryStream out;
  WriteSynthState(state, out);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (StartLibrary(), true);
  (void)started;
  const std::string bytes = StateStreamOfFuzzInput(data, size);
  TMemoryStream source = StreamOf(bytes);
  TSynthState state;
  if (ReadSynthState(source, state) != TStateReadResult::Loaded) return 0;
  const std::string first = Written(state);
  TMemoryStream again = StreamOf(first);
  TSynthState reread;
  Require(ReadSynthState(again, reread) == TStateReadResult::Loaded);
  Require(Written(reread) == first);
  return 0;
}
