#pragma once
// An engine instance for the DX7 import tests: a minimal host, an editor
// form that records the info texts it is shown, the algorithm files of this
// build's program folder, the patch as saved state bytes and the plain text
// of a rich-text info text.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "plugin/EditorServices.h"
#include "MiniHost.h"
#include "plugin/SynthStartup.h"
#include "state/SynthState.h"
#include "engine/TestPlug.h"

class TInfoRecorder final : public TNullEditorServices {
 public:
  std::vector<std::string>* Shown;
  explicit TInfoRecorder(std::vector<std::string>* Shown) : Shown(Shown) {}
  void ShowInfoText(const std::string& Text) override { Shown->push_back(Text); }
};

class DX7Engine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartLibrary(); }

  void SetUp() override {
    plug = std::make_unique<TTestPlug>(1, host.Host());
    plug->EditorForm = std::make_unique<TInfoRecorder>(&shown);
    plug->DX7AlgoFolder = std::string(TAVMIR_DIST_DIR) + "/Data/DX7Algos/";
  }
  void TearDown() override { EXPECT_EQ(host.LockDepth, 0) << "every Lock has its Unlock"; }

  // The patch as the host would save it.
  std::string StateBytes() {
    TSynthState s;
    plug->CaptureSynthState(s);
    TMemoryStream m;
    WriteSynthState(s, m);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }

  const int32_t (&Page0() const)[MatrixSize][MatrixSize] { return plug->Settings.ModMatrix[0]; }

  TMiniHost host;
  std::unique_ptr<TTestPlug> plug;
  std::vector<std::string> shown;  // info texts the editor form was given
};

// The text of a rich-text document: header groups dropped, \tab and \par as
// tab and line end, other control words and the braces left out.
inline std::string RtfPlainText(const std::string& Doc) {
  std::string out;
  int32_t depth = 0, skipBelow = -1;
  for (size_t i = 0; i < Doc.size(); ++i) {
    const char c = Doc[i];
    if (c == '{') {
      ++depth;
      for (const char* head : {"{\\colortbl", "{\\fonttbl", "{\\*"})
        if (skipBelow < 0 && Doc.compare(i, std::string(head).size(), head) == 0) skipBelow = depth;
    } else if (c == '}') {
      if (depth == skipBelow) skipBelow = -1;
      --depth;
    } else if (c == '\\' && i + 1 < Doc.size() && std::isalpha(static_cast<unsigned char>(Doc[i + 1]))) {
      size_t j = i + 1;
      while (j < Doc.size() && std::isalpha(static_cast<unsigned char>(Doc[j]))) ++j;
      const std::string word = Doc.substr(i + 1, j - i - 1);
      while (j < Doc.size() && (std::isdigit(static_cast<unsigned char>(Doc[j])) || Doc[j] == '-')) ++j;
      if (j < Doc.size() && Doc[j] == ' ') ++j;
      if (skipBelow < 0 && word == "tab") out += '\t';
      if (skipBelow < 0 && word == "par") out += '\n';
      i = j - 1;
    } else if (c == '\\' && i + 1 < Doc.size()) {
      if (skipBelow < 0) out += Doc[i + 1];
      ++i;
    } else if (skipBelow < 0 && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}
