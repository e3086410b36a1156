#include "DIBmpList.h"

TDIBmpList::TDIBmpList(TComponent* Owner) : TComponent(Owner) {
  glyph_.OnChange = TNotifyEvent::Of<&TDIBmpList::GlyphChanged>(this);
}

void TDIBmpList::GlyphChanged(TObject*) {
  if (glyph_.Empty()) return;
  DefaultWidth = glyph_.CellWidth();
  DefaultHeight = glyph_.Height();
}
