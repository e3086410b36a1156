/* The control record of the test plugin: tests set how the plugin behaves
 * and read what it recorded. Reached through the exported
 * testplugin_control() of the same library the host loaded. */
#ifndef TESTPLUGIN_CONTROL_H
#define TESTPLUGIN_CONTROL_H

#include "plughost/VST2ABI.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TP_MAX_CALLS = 8192, TP_MAX_EVENTS = 512, TP_MAX_SHELL = 8, TP_MAX_PINS = 8, TP_MAX_PARAMS = 64 };

/* One bad answer at a time. */
enum TestPluginBad {
  tpGood = 0,
  tpNullEffect,       /* the entry point answers nil */
  tpWrongMagic,
  tpNullDispatcher,
  tpUnterminatedText, /* 513 text bytes without a terminator */
  tpNullChunk,        /* effGetChunk: a size and no pointer */
  tpNegativeChunk,    /* effGetChunk: a pointer and a negative size */
  tpNullRect,
  tpNegativeEvents,   /* numEvents -1 from process */
  tpNullEvents,       /* null event pointers from process */
  tpBadSysex,         /* a sysex with dumpBytes -5 from process */
  tpEndlessShell
};

/* A host call the plugin makes from inside one of its own calls. */
typedef struct TestHostCall {
  int32_t opcode, index;
  intptr_t value;
  void* ptr;
  float opt;
} TestHostCall;

typedef struct TestDispatch {
  int32_t opcode, index;
  intptr_t value;
  float opt;
} TestDispatch;

typedef struct TestPluginControl {
  /* Set before the load (the defaults come from testplugin_reset). */
  int32_t numPrograms, numParams, numInputs, numOutputs, flags, uniqueID, version, initialDelay;
  int32_t category, vstVersion, canDoMidi; /* canDo("receiveVstMidiEvent") answer */
  int32_t indexedNames;                    /* answers effGetProgramNameIndexed */
  int32_t valuesPerProgram;                /* keeps parameter values per program */
  int32_t shellCount;
  char shellNames[TP_MAX_SHELL][16];
  int32_t shellIDs[TP_MAX_SHELL];
  int32_t answerPins;
  int32_t inputPinFlags[TP_MAX_PINS], outputPinFlags[TP_MAX_PINS];
  int32_t dirtyFP;
  int32_t bad;
  int32_t rectWidth, rectHeight;
  int32_t idleAnswers; /* effIdle answers 1 this many times */

  /* Host calls made from effIdle, from processing, and from the entry point. */
  int32_t idleCallCount;
  TestHostCall idleCall;
  int32_t processCallCount;
  TestHostCall processCall;
  int32_t hookOpcode, hookCallCount; /* and from any dispatcher opcode */
  TestHostCall hookCall;

  /* Recorded. */
  int32_t loads;
  audioMasterCallback host;
  AEffect* effect;
  intptr_t entryVersion, entryCurrentId; /* answers during the entry call */
  intptr_t lastHostAnswer;
  int32_t callCount;
  TestDispatch calls[TP_MAX_CALLS];
  int32_t entryCount;
  int32_t badEntryState;    /* entries with MXCSR other than expectedMXCSR or x87 other than 0x033F */
  int32_t lostStateCount;   /* host callbacks after which the plugin's own state was gone */
  uint32_t expectedMXCSR;
  int32_t eventsReceived;   /* MIDI events through effProcessEvents */
  VstMidiEvent received[64]; /* the first of them */
  int32_t processCalls;
  float params[3][TP_MAX_PARAMS];
  int32_t program;

  /* Programs and chunks. */
  char names[3][64];        /* program names, set by effSetProgramName */
  int32_t lastNameLength;   /* length of the text effSetProgramName received */
  int32_t setParamCalls;    /* setParameter calls */
  int32_t chunkBadPerCall[8]; /* effGetChunk call n answers as this bad (tpGood: as bad) */
  int32_t getChunkCalls;
  int32_t setChunkCalls, setChunkIndex;
  intptr_t setChunkSize;     /* the size effSetChunk received */
  uint8_t setChunk[4 * TP_MAX_PARAMS]; /* and its first bytes */
} TestPluginControl;

/* The plugin's host call with its floating-point checks, for tests that act
 * as the plugin. */
intptr_t testplugin_call_host(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
TestPluginControl* testplugin_control(void);
void testplugin_reset(void);

#ifdef __cplusplus
}
#endif
#endif
