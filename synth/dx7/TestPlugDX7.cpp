// The DX7 import: a bank file read into the engine's loader, and one voice of
// it turned into the patch.
//
// A conversion is all or nothing. The algorithm's state file and the note
// are read and the state is parsed beside the engine, before the host lock is
// taken; the voice's values are written into that record, and the record is
// committed once. Whatever fails on the way, the patch stays as it was and
// only the info editor shows the failure.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/AllTools.h"
#include "DX7Convert.h"
#include "state/SynthState.h"

namespace {

constexpr int32_t VolumeArticulator = 1;
constexpr int32_t EnvelopePoints = 5;

// The info text's colours as packed RGB, red in the low byte.
constexpr uint32_t LabelColour = 0x9A8683;
constexpr uint32_t ValueColour = 0xD3C6C4;

const char* const ConvertFailed = "Could NOT convert the preset!";
const char* const ReadFailed = "Could NOT read the SYSEX file!";

std::string ReadWholeFile(const std::string& FileName) {
  TFileStream file(FileName, TFileMode::OpenRead);
  const int64_t size = file.Size();
  if (size < 0 || size > MaxInfoTextBytes) throw EStreamError("cannot read " + FileName);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) file.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

// ---- Rich text

std::string ColourEntry(uint32_t Packed) {
  char entry[48];
  std::snprintf(entry, sizeof entry, "\\red%u\\green%u\\blue%u;", Packed & 0xFF, (Packed >> 8) & 0xFF,
                (Packed >> 16) & 0xFF);
  return entry;
}

// The document head: colour 1 is the label colour, colour 2 the value colour.
std::string RtfHead() {
  return "{\\rtf1\\ansi\\deff0{\\colortbl;" + ColourEntry(LabelColour) + ColourEntry(ValueColour) + "}\n";
}

// UTF-8 text as rich text: the group characters escaped, tabs as tab
// words, every character beyond ASCII as its code point, an undecodable
// byte as "?".
std::string RtfText(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<uint8_t>(Text[i]);
    if (c < 0x80) {
      if (c == '\t') {
        out += "\\tab ";
      } else {
        if (c == '\\' || c == '{' || c == '}') out += '\\';
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const int32_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    uint32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    bool valid = length > 0 && i + length <= Text.size();
    for (int32_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(Text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    // A 16-bit signed code unit each, beyond the first plane as a pair.
    auto unit = [&](uint32_t u) { out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?"; };
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

// The body of a rich-text document: what follows its head (control words and
// the font, colour and other header groups) up to its closing brace. Text
// that is no rich text is the body itself, as plain text.
std::string RtfBody(const std::string& Doc) {
  if (Doc.rfind("{\\rtf", 0) != 0) return RtfText(Doc) + "\\par\n";
  size_t i = 1;
  for (;;) {
    while (i < Doc.size() && (Doc[i] == '\r' || Doc[i] == '\n' || Doc[i] == ' ')) ++i;
    if (i < Doc.size() && Doc[i] == '\\' && i + 1 < Doc.size() && std::isalpha(uint8_t(Doc[i + 1]))) {
      ++i;
      while (i < Doc.size() && (std::isalpha(uint8_t(Doc[i])) || std::isdigit(uint8_t(Doc[i])) || Doc[i] == '-')) ++i;
      if (i < Doc.size() && Doc[i] == ' ') ++i;
    } else if (Doc.compare(i, 2, "{\\") == 0 && i + 2 < Doc.size() &&
               (std::isalpha(uint8_t(Doc[i + 2])) || Doc[i + 2] == '*')) {
      int32_t depth = 0;
      for (; i < Doc.size(); ++i) {
        if (Doc[i] == '\\') {
          ++i;
        } else if (Doc[i] == '{') {
          ++depth;
        } else if (Doc[i] == '}' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      break;
    }
  }
  const size_t end = Doc.find_last_of('}');
  return end == std::string::npos || end < i ? std::string() : Doc.substr(i, end - i);
}

std::string RtfLine(const std::string& Label, const std::string& Value) {
  return "\\cf1 " + RtfText(Label) + "\\cf2 " + RtfText(Value) + "\\cf0\\par\n";
}

std::string RtfMessage(const char* Message) { return RtfHead() + "\\cf1 " + RtfText(Message) + "\\cf0\\par\n}"; }

}  // namespace

bool TTestPlug::ReadDX7SysexFile(const std::string& FileName) {
  bool read = false;
  try {
    read = DX7Loader.LoadDX7File(FileName);
  } catch (...) {
    read = false;
  }
  if (!read) {
    // The bank loaded before stays, and so does its name.
    if (EditorForm) EditorForm->ShowInfoText(RtfMessage(ReadFailed));
    return false;
  }
  DX7FileName = FileName;
  ConvertDX7Preset(0);
  return true;
}

bool TTestPlug::ConvertDX7Preset(int32_t Index) {
  TDX7Voice v;
  if (!DX7Loader.GetVoice(Index, v)) return false;
  try {
    const int32_t alg = DX7Algorithm(v);
    const int32_t feedback = DX7FeedbackOperator(alg);

    // Files first, then the parse: all of it beside the engine.
    TSynthState s;
    {
      TFileStream file(DX7AlgoFolder + "Algo" + std::to_string(alg + 1) + ".dat", TFileMode::OpenRead);
      if (ReadSynthState(file, s) != TStateReadResult::Loaded) throw EStreamError("algorithm state not readable");
    }
    const std::string note = ReadWholeFile(DX7AlgoFolder + "Conversion.rtf");

    s.InfoText = RtfHead() + RtfBody(note) +
                 RtfLine("Bank\t:\t", ExtractFileBaseName(DX7FileName)) +
                 RtfLine("Preset " + std::to_string(Index + 1) + "/" + std::to_string(DX7Loader.Count()) + "\t:\t",
                         v.NameText() + " (algorithm " + std::to_string(alg + 1) + ")") +
                 "}";
    // A longer text would make a state no reader takes back.
    if (s.InfoText.size() > size_t{MaxInfoTextBytes}) throw std::runtime_error("info text too long");
    s.Settings.MainParams[2] = v.Transpose - 24;

    auto& page = s.Settings.ModMatrix[0];
    int32_t carriers = 0;
    for (int32_t k = 0; k < OperatorCount; ++k) {
      const TDX7Operator& o = v.Operators[k];
      TStateModule& m = s.Modules[k];
      m.FreeRun = v.KeySync == 0 ? 1 : 0;
      const TDX7Frequency f = DX7Frequency(o);
      m.Ratio = f.Factor;
      m.FreqOffset = f.Fixed;

      const bool carrier = SetCell(page, k, MatrixOutputColumn, OutAmount(o.OutputLevel));
      if (carrier) {
        ++carriers;
        m.Center = 1;
        m.DeClick = 1;
      }
      // Row = the operator k modulates. The feedback operator's row holds
      // only its self cell or its loop cell.
      for (int32_t row = 0; row < OperatorCount; ++row) {
        const int32_t depth = row != feedback ? o.OutputLevel : v.Feedback * (row == k ? 105 : 99) / 7;
        SetCell(page, row, k, ModAmount(depth));
      }

      if (m.Articulators.size() <= size_t{VolumeArticulator}) throw std::runtime_error("no volume articulator");
      TOpArticulator& art = *m.Articulators[VolumeArticulator];

      // Level envelope: point times in curve units, two to the second.
      TMEnvelope& env = *art.Envelope;
      if (env.Points.size() != size_t{EnvelopePoints}) throw std::runtime_error("volume envelope is not 5 points");
      const TDX7Envelope e = DX7Envelope(o, carrier);
      for (int32_t j = 0; j < EnvelopePoints; ++j) env.Points[j].Level = e.Levels[j];
      for (int32_t j = 1; j < EnvelopePoints; ++j) {
        env.Points[j].Delta = static_cast<float>(2.0 * e.Seconds[j - 1]);
        env.Points[j].Tension = e.Tensions[j - 1];
      }
      env.Recalculate();

      // Keyboard level scaling: a point at the break point between the
      // map's start and end, also when the break point lies at the end.
      TMMap& map = *art.KeyMap;
      if (map.Points.size() != 2) throw std::runtime_error("key map is not 2 points");
      const TDX7KeyScaling ks = DX7KeyScaling(o);
      const double end = map.GetPointTime(1);
      const double at = std::clamp(ks.BreakTime * map.FixedLength, 0.0, end);
      TMEnvPoint middle = map.Points[1];
      middle.Delta = static_cast<float>(at);
      middle.Level = ks.Levels[1];
      middle.Tension = ks.Tension1;
      middle.SegType = SegSingleCurve;
      middle.ArpMark = 0;
      middle.Spare = 0;
      map.Points.insert(map.Points.begin() + 1, middle);
      map.Points[0].Level = ks.Levels[0];
      map.Points[2].Delta = static_cast<float>(end - at);
      map.Points[2].Level = ks.Levels[2];
      map.Points[2].Tension = ks.Tension2;
      map.Recalculate();
    }
    s.Settings.MainParams[0] = DX7MasterLevel(carriers);

    CommitSynthState(std::move(s));
  } catch (...) {
    if (EditorForm) EditorForm->ShowInfoText(RtfMessage(ConvertFailed));
    return false;
  }
  if (EditorForm) EditorForm->ShowInfoText(InfoText);
  return true;
}
