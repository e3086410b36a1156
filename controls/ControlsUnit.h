#pragma once
// The control library's start-up and shut-down. StartControls runs once,
// after StartFoundation and never from a static constructor: it binds the
// signal-processing library and registers the image classes with the
// picture class. The image code runs only while it answered True.
bool StartControls();
// Unregisters the classes and frees the shared empty image and the palette
// cache.
void StopControls();
