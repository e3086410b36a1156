// DSP_IPP.so exports exactly the entry points of the header's list.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "dsp_ipp.h"

namespace {

std::set<std::string> ListedNames() {
  std::set<std::string> names;
#define DSP_IPP_NAME(name) names.insert(#name);
  DSP_IPP_SIGNAL_ENTRY_POINTS(DSP_IPP_NAME)
  DSP_IPP_IMAGE_ENTRY_POINTS(DSP_IPP_NAME)
#undef DSP_IPP_NAME
  return names;
}

TEST(DspIppExports, DynamicSymbolTableHoldsExactlyTheListedNames) {
  const std::set<std::string> listed = ListedNames();
  EXPECT_EQ(listed.size(), static_cast<size_t>(DSP_IPP_SIGNAL_ENTRY_POINT_COUNT + DSP_IPP_IMAGE_ENTRY_POINT_COUNT));
  EXPECT_EQ(listed.size(), 111u);

  const std::string command = "nm -D --defined-only '" TAVMIR_DIST_DIR "/DSP_IPP.so'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "address type name"; the name ends the line.
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t space = text.rfind(' ');
    const std::string name = text.substr(space + 1);
    const char type = space >= 1 ? text[space - 1] : '?';
    EXPECT_EQ(type, 'T') << name << " is not a function";
    exported.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(exported, listed);
}

}  // namespace
