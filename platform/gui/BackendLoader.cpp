#include "BackendLoader.h"

#include <cstdlib>
#include <cstring>

#include "LibraryLoader.h"
#include "headless/HeadlessBackend.h"

namespace {

bool forceHeadless = false;
std::string moduleFolder;
bool chosen = false;
TBackendChoice choice;

// Keeps the module open for as long as the backend it made lives.
class TModuleBackend : public IGuiBackend {
 public:
  TModuleBackend(TLibrary library, IGuiBackend* inner) : library_(std::move(library)), inner_(inner) {}
  ~TModuleBackend() override {
    // The module's clipboard goes with it.
    if (clipboard_) {
      IClipboard* installed = SetClipboard(nullptr);
      if (installed != clipboard_) SetClipboard(installed);
    }
    delete inner_;
    CloseLibrary(library_);
  }
  bool Available() const override { return inner_->Available(); }
  std::string Error() const override { return inner_->Error(); }
  std::string Name() const override { return inner_->Name(); }
  std::vector<int> Fds() const override { return inner_->Fds(); }
  void ReadPending() override { inner_->ReadPending(); }
  void Flush() override { inner_->Flush(); }
  std::unique_ptr<INativeWindow> CreateWindow(const TWindowParams& p, IWindowSink* s) override {
    return inner_->CreateWindow(p, s);
  }
  TPoint PointerPos() const override { return inner_->PointerPos(); }
  void WarpPointer(TPoint p) override { inner_->WarpPointer(p); }
  void SetPointerVisible(bool v) override { inner_->SetPointerVisible(v); }
  TCursorHandle CreateCursor(const TSurface& s, TPoint h) override { return inner_->CreateCursor(s, h); }
  TCursorHandle StandardCursor(TCursorShape s) override { return inner_->StandardCursor(s); }
  void DestroyCursor(TCursorHandle c) override { inner_->DestroyCursor(c); }
  std::vector<TMonitorInfo> Monitors() const override { return inner_->Monitors(); }
  bool CompositorActive() const override { return inner_->CompositorActive(); }
  TDragResult DoDragDrop(const std::vector<std::string>& p, uint32_t e, const TDragHooks& h) override {
    return inner_->DoDragDrop(p, e, h);
  }
  void Wake() override { inner_->Wake(); }
  bool FocusForeign(TNativeId w) override { return inner_->FocusForeign(w); }
  IClipboard* Clipboard(TClipboardNames names) override {
    clipboard_ = inner_->Clipboard(std::move(names));
    return clipboard_;
  }

 private:
  TLibrary library_;
  IGuiBackend* inner_;
  IClipboard* clipboard_ = nullptr;
};

}  // namespace

TBackendChoice ChooseBackend(const char* environmentValue, const std::string& moduleFolder) {
  TBackendChoice result;
  if (environmentValue && std::strcmp(environmentValue, "headless") == 0) {
    result.Backend = std::make_unique<THeadlessBackend>();
    return result;
  }
  if (moduleFolder.empty()) {
    result.Error = "not available: the toolkit's module folder is unknown";
    return result;
  }
  const std::string path = moduleFolder + (moduleFolder.back() == '/' ? "" : "/") + BackendModuleName;
  TLibrary library = OpenLibrary(path);
  if (!library.Available()) {
    result.Error = library.Error;
    return result;
  }
  auto create = reinterpret_cast<TCreateGuiBackendProc>(LibrarySymbol(library, CreateGuiBackendName));
  if (!create) {
    result.Error = std::string("not available: ") + path + " has no entry point " + CreateGuiBackendName;
    CloseLibrary(library);
    return result;
  }
  IGuiBackend* backend = create(GuiBackendInterfaceVersion);
  if (!backend) {
    result.Error = "not available: " + path + " declined interface version " +
                   std::to_string(GuiBackendInterfaceVersion);
    CloseLibrary(library);
    return result;
  }
  auto wrapped = std::make_unique<TModuleBackend>(std::move(library), backend);
  if (!wrapped->Available()) {
    result.Error = "not available: " + wrapped->Error();
    return result;
  }
  result.Backend = std::move(wrapped);
  return result;
}

IGuiBackend* GuiBackend() {
  if (!chosen) {
    chosen = true;
    const std::string folder =
        moduleFolder.empty() ? ModuleFolderOf(reinterpret_cast<const void*>(&GuiBackend)) : moduleFolder;
    choice = forceHeadless ? ChooseBackend("headless", std::string())
                           : ChooseBackend(std::getenv("TAVMIR_GUI_BACKEND"), folder);
    // A window system's clipboard replaces the in-process one.
    if (choice.Backend && choice.Backend->Available())
      if (IClipboard* clipboard = choice.Backend->Clipboard(ClipboardFormatName)) SetClipboard(clipboard);
  }
  return choice.Backend.get();
}

std::string GuiBackendError() {
  GuiBackend();
  return choice.Error;
}

void UseHeadlessBackend() { forceHeadless = true; }

void UseBackendModuleFolder(const std::string& folder) { moduleFolder = folder; }
