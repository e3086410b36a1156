#include "QuickLFLists.h"

template class TLFFIFO<TLFFIFOMsg>;
template class TMLFFIFO<TLFFIFOMsg>;

TMLFMsgHandler::TMLFMsgHandler(int32_t Count) : TMLFFIFO<TLFFIFOMsg>(Count) {}

void TMLFMsgHandler::PostFIFOMsg(int32_t Kind, int32_t Index, int32_t Value) {
  TLFFIFOMsg* item = BeginFIFOWrite();
  item->Kind = Kind;
  item->Index = Index;
  item->Value = Value;
  // The filled item itself becomes the newest one, also when it was just
  // linked in because the ring was full.
  EndFIFOWrite(item);
}
