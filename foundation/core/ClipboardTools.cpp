#include "ClipboardTools.h"

#include <algorithm>
#include <string>
#include <vector>

#include "NumberText.h"

namespace {

constexpr size_t MaxNumberText = 63;

double NumberOrMarker(const std::string& Text) {
  double value = NotANumberMarker;
  return TryStrToFloat(Text, value) ? value : NotANumberMarker;
}

}  // namespace

void ClipboardToStream(TClipboardFormat Format, TStream& Stream) {
  TClipboardScope clipboard;
  std::vector<uint8_t> bytes;
  if (!clipboard->Get(Format, bytes)) return;
  for (size_t done = 0; done < bytes.size();) {
    const auto piece = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
    Stream.WriteBuffer(bytes.data() + done, piece);
    done += static_cast<size_t>(piece);
  }
  Stream.SetPosition(0);
}

bool StreamToClipboard(TClipboardFormat Format, TStream& Stream) {
  TClipboardScope clipboard;
  try {
    const int64_t size = Stream.Size();
    if (size < 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Stream.SetPosition(0);
    for (size_t done = 0; done < bytes.size();) {
      const auto piece = static_cast<int32_t>(std::min<size_t>(bytes.size() - done, 1 << 30));
      Stream.ReadBuffer(bytes.data() + done, piece);
      done += static_cast<size_t>(piece);
    }
    return clipboard->Put(Format, bytes);
  } catch (const std::exception&) {
    return false;
  }
}

void CopyNumberToClipboard(double Value) {
  try {
    const std::string text = FloatToStrGeneral(Value);
    TClipboardScope clipboard;
    clipboard->Put(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  } catch (const std::exception&) {
  }
}

bool PasteNumberFromClipboard(double& Value) {
  try {
    std::vector<uint8_t> bytes;
    {
      TClipboardScope clipboard;
      if (!clipboard->Get(CF_TEXT, bytes)) return false;
    }
    std::string text(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
    if (text.size() > MaxNumberText) return false;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
      const double a = NumberOrMarker(text.substr(0, slash));
      Value = a;
      if (a != NotANumberMarker) {
        double b = 0.0;
        if (!TryStrToFloat(text.substr(slash + 1), b)) b = 0.0;
        if (b != 0.0) Value = a / b;
      }
    } else {
      const bool percent = !text.empty() && text.back() == '%';
      if (percent) text.pop_back();
      Value = NumberOrMarker(text);
      if (percent && Value != NotANumberMarker) Value /= 100.0;
    }
    return Value != NotANumberMarker;
  } catch (const std::exception&) {
    return false;
  }
}

bool PasteUnitNumberFromClipboard(double& Value) {
  if (!PasteNumberFromClipboard(Value)) return false;
  Value = std::clamp(Value, 0.0, 1.0);
  return true;
}
