// The one export of Tavmir.so. Everything else in the library is hidden.
#include <type_traits>

#include "plugin/QM_PlugClass.h"
#include "plugin/SynthStartup.h"
#include "engine/TestPlug.h"

namespace {

TVanticPlug* NewInstance(TVanticHostRecord* Host, intptr_t Tag) {
  StartLibrary();  // once, under this call's floating-point guard
  return new TTestPlug(Tag, Host);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TVanticPlugRecord* VANTIC_CALL
CreatePlugInstance(TVanticHostRecord* Host, intptr_t Tag) {
  return CreatePlugGuarded(NewInstance, Host, Tag);
}

static_assert(std::is_same_v<decltype(&CreatePlugInstance), TCreatePlugInstance>,
              "the export has the type hosts call it with");
