/* The binary interface of VST 2 plugin libraries as this host speaks it on
 * x86-64 Linux: the effect record a plugin's entry point hands back, the
 * records that cross the dispatcher and the host callback, and the opcode and
 * flag values both sides use. Written from the interface's published record
 * layout; compiles as C (the test plugins) and as C++ (the host). */
#ifndef TAVMIR_VST2ABI_H
#define TAVMIR_VST2ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VST2_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VST2_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

struct AEffect;

typedef intptr_t (*audioMasterCallback)(struct AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt);
typedef intptr_t (*AEffectDispatcherProc)(struct AEffect* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt);
typedef void (*AEffectProcessProc)(struct AEffect* effect, float** inputs, float** outputs,
                                   int32_t frames);
typedef void (*AEffectProcessDoubleProc)(struct AEffect* effect, double** inputs, double** outputs,
                                         int32_t frames);
typedef void (*AEffectSetParameterProc)(struct AEffect* effect, int32_t index, float value);
typedef float (*AEffectGetParameterProc)(struct AEffect* effect, int32_t index);
/* The library's entry point. */
typedef struct AEffect* (*VstEntryProc)(audioMasterCallback host);

/* 'VstP', the effect record's magic. */
#define kEffectMagic 0x56737450

typedef struct AEffect {
  int32_t magic;
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process; /* accumulating */
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t resvd1; /* the host's */
  intptr_t resvd2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object; /* the plugin's */
  void* user;
  int32_t uniqueID;
  int32_t version;
  AEffectProcessProc processReplacing;
  AEffectProcessDoubleProc processDoubleReplacing;
  char future[56];
} AEffect;

/* Effect flags. */
enum {
  effFlagsHasEditor = 1,
  effFlagsCanReplacing = 1 << 4,
  effFlagsProgramChunks = 1 << 5,
  effFlagsIsSynth = 1 << 8,
  effFlagsCanDoubleReplacing = 1 << 12
};

/* Opcodes of the effect's dispatcher. */
enum {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effVendorSpecific = 50,
  effCanDo = 51,
  effIdle = 53,
  effSetViewPosition = 55,
  effGetVstVersion = 58,
  effSetEditKnobMode = 61,
  effGetMidiKeyName = 66,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effShellGetNextPlugin = 70,
  /* Not part of the published set: this host reports its tempo with it. */
  effHostTempoReport = 65536
};

/* Opcodes of the host callback. */
enum {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterTempoAt = 10,
  audioMasterGetNumAutomatableParameters = 11,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetAutomationState = 24,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42
};

/* Plugin categories (effGetPlugCategory). */
enum { kPlugCategShell = 10 };

/* Text buffer sizes the interface fixes. */
enum { kVstMaxShellNameLen = 65, kVstPinLabelLen = 64, kVstMaxKeyNameLen = 64 };

typedef struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
} VstTimeInfo;

/* VstTimeInfo flags; the ...Valid bits double as the request mask. */
enum {
  kVstTransportChanged = 1,
  kVstTransportPlaying = 1 << 1,
  kVstTransportCycleActive = 1 << 2,
  kVstAutomationWriting = 1 << 6,
  kVstAutomationReading = 1 << 7,
  kVstNanosValid = 1 << 8,
  kVstPpqPosValid = 1 << 9,
  kVstTempoValid = 1 << 10,
  kVstBarsValid = 1 << 11,
  kVstCyclePosValid = 1 << 12,
  kVstTimeSigValid = 1 << 13,
  kVstSmpteValid = 1 << 14,
  kVstClockValid = 1 << 15
};

/* Event types. */
enum { kVstMidiType = 1, kVstSysExType = 6 };

typedef struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
} VstEvent;

typedef struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  VstEvent* events[2]; /* as many as numEvents */
} VstEvents;

typedef struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  int8_t detune; /* cents */
  char noteOffVelocity;
  char reserved1;
  char reserved2;
} VstMidiEvent;

typedef struct VstMidiSysexEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t dumpBytes;
  intptr_t resvd1;
  char* sysexDump;
  intptr_t resvd2;
} VstMidiSysexEvent;

/* Pin flags. */
enum { kVstPinIsActive = 1, kVstPinIsStereo = 2 };

typedef struct VstPinProperties {
  char label[kVstPinLabelLen];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
} VstPinProperties;

typedef struct MidiKeyName {
  int32_t thisProgramIndex;
  int32_t thisKeyNumber;
  char keyName[kVstMaxKeyNameLen];
  int32_t reserved;
  int32_t flags;
} MidiKeyName;

typedef struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
} ERect;

/* The block size effProcessEvents needs for Count events. */
#define VST_EVENTS_BYTES(count) \
  (sizeof(VstEvents) - 2 * sizeof(VstEvent*) + sizeof(VstEvent*) * ((count) > 2 ? (count) : 2))

#define VST2_OFFSET(T, f) __builtin_offsetof(T, f)
VST2_STATIC_ASSERT(sizeof(void*) == 8, "the layout below is the 64-bit one");
VST2_STATIC_ASSERT(sizeof(AEffect) == 192, "AEffect size");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, dispatcher) == 8, "AEffect.dispatcher");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, process) == 16, "AEffect.process");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, setParameter) == 24, "AEffect.setParameter");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, getParameter) == 32, "AEffect.getParameter");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, numPrograms) == 40, "AEffect.numPrograms");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, numParams) == 44, "AEffect.numParams");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, numInputs) == 48, "AEffect.numInputs");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, numOutputs) == 52, "AEffect.numOutputs");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, flags) == 56, "AEffect.flags");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, resvd1) == 64, "AEffect.resvd1");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, resvd2) == 72, "AEffect.resvd2");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, initialDelay) == 80, "AEffect.initialDelay");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, realQualities) == 84, "AEffect.realQualities");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, offQualities) == 88, "AEffect.offQualities");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, ioRatio) == 92, "AEffect.ioRatio");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, object) == 96, "AEffect.object");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, user) == 104, "AEffect.user");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, uniqueID) == 112, "AEffect.uniqueID");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, version) == 116, "AEffect.version");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, processReplacing) == 120, "AEffect.processReplacing");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, processDoubleReplacing) == 128, "AEffect.processDoubleReplacing");
VST2_STATIC_ASSERT(VST2_OFFSET(AEffect, future) == 136, "AEffect.future");

VST2_STATIC_ASSERT(sizeof(VstTimeInfo) == 88, "VstTimeInfo size");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, cycleEndPos) == 56, "VstTimeInfo.cycleEndPos");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo.timeSigNumerator");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, timeSigDenominator) == 68, "VstTimeInfo.timeSigDenominator");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, smpteOffset) == 72, "VstTimeInfo.smpteOffset");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, smpteFrameRate) == 76, "VstTimeInfo.smpteFrameRate");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, samplesToNextClock) == 80, "VstTimeInfo.samplesToNextClock");
VST2_STATIC_ASSERT(VST2_OFFSET(VstTimeInfo, flags) == 84, "VstTimeInfo.flags");

VST2_STATIC_ASSERT(sizeof(VstEvent) == 32, "VstEvent size");
VST2_STATIC_ASSERT(sizeof(VstEvents) == 32, "VstEvents size");
VST2_STATIC_ASSERT(VST2_OFFSET(VstEvents, reserved) == 8, "VstEvents.reserved");
VST2_STATIC_ASSERT(VST2_OFFSET(VstEvents, events) == 16, "VstEvents.events");

VST2_STATIC_ASSERT(sizeof(VstMidiEvent) == 32, "VstMidiEvent size");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiEvent, noteLength) == 16, "VstMidiEvent.noteLength");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiEvent, noteOffset) == 20, "VstMidiEvent.noteOffset");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiEvent, midiData) == 24, "VstMidiEvent.midiData");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiEvent, detune) == 28, "VstMidiEvent.detune");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiEvent, noteOffVelocity) == 29, "VstMidiEvent.noteOffVelocity");

VST2_STATIC_ASSERT(sizeof(VstMidiSysexEvent) == 48, "VstMidiSysexEvent size");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiSysexEvent, dumpBytes) == 16, "VstMidiSysexEvent.dumpBytes");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiSysexEvent, resvd1) == 24, "VstMidiSysexEvent.resvd1");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiSysexEvent, sysexDump) == 32, "VstMidiSysexEvent.sysexDump");
VST2_STATIC_ASSERT(VST2_OFFSET(VstMidiSysexEvent, resvd2) == 40, "VstMidiSysexEvent.resvd2");

VST2_STATIC_ASSERT(sizeof(VstPinProperties) == 128, "VstPinProperties size");
VST2_STATIC_ASSERT(VST2_OFFSET(VstPinProperties, flags) == 64, "VstPinProperties.flags");
VST2_STATIC_ASSERT(VST2_OFFSET(VstPinProperties, arrangementType) == 68, "VstPinProperties.arrangementType");
VST2_STATIC_ASSERT(VST2_OFFSET(VstPinProperties, shortLabel) == 72, "VstPinProperties.shortLabel");
VST2_STATIC_ASSERT(VST2_OFFSET(VstPinProperties, future) == 80, "VstPinProperties.future");

VST2_STATIC_ASSERT(sizeof(MidiKeyName) == 80, "MidiKeyName size");
VST2_STATIC_ASSERT(VST2_OFFSET(MidiKeyName, thisKeyNumber) == 4, "MidiKeyName.thisKeyNumber");
VST2_STATIC_ASSERT(VST2_OFFSET(MidiKeyName, keyName) == 8, "MidiKeyName.keyName");
VST2_STATIC_ASSERT(VST2_OFFSET(MidiKeyName, reserved) == 72, "MidiKeyName.reserved");
VST2_STATIC_ASSERT(VST2_OFFSET(MidiKeyName, flags) == 76, "MidiKeyName.flags");

VST2_STATIC_ASSERT(sizeof(ERect) == 8, "ERect size");
VST2_STATIC_ASSERT(VST2_OFFSET(ERect, left) == 2, "ERect.left");
VST2_STATIC_ASSERT(VST2_OFFSET(ERect, bottom) == 4, "ERect.bottom");
VST2_STATIC_ASSERT(VST2_OFFSET(ERect, right) == 6, "ERect.right");
#undef VST2_OFFSET

#ifdef __cplusplus
}
#endif
#endif
