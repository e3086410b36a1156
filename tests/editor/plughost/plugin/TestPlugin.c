/* A VST 2 plugin of the tests: an effect (gain and delay) or a synthesizer
 * (one sine per key), whose counts, flags and answers the control record
 * sets, and which records what the host does to it. Built in variants that
 * differ only in the entry names exported. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include "TestPluginControl.h"

#define EXPORT __attribute__((visibility("default")))
enum { RING = 8192, CHANNELS = 8 };

typedef struct Voice {
  int on;
  double phase, step;
} Voice;

typedef struct Instance {
  AEffect effect; /* first: the record the host sees */
  float ring[CHANNELS][RING];
  int32_t pos;
  Voice voices[128];
  int32_t pending;
  VstMidiEvent events[TP_MAX_EVENTS];
  float sampleRate;
  int32_t shellNext;
  char chunk[4 * TP_MAX_PARAMS];
} Instance;

static TestPluginControl control;
/* Instances not yet closed; those the host refused are freed at unload. */
static Instance* live[16];

static void keep(Instance* in) {
  for (int i = 0; i < 16; ++i)
    if (!live[i]) {
      live[i] = in;
      return;
    }
}

static void release(Instance* in) {
  for (int i = 0; i < 16; ++i)
    if (live[i] == in) live[i] = NULL;
  if (control.effect == &in->effect) control.effect = NULL;
  free(in);
}

__attribute__((destructor)) static void stop(void) {
  for (int i = 0; i < 16; ++i)
    if (live[i]) release(live[i]);
}
static const char* const programNames[3] = {"Init", "Bright", "Dark"};

EXPORT TestPluginControl* testplugin_control(void) { return &control; }

EXPORT void testplugin_reset(void) {
  int32_t loads = control.loads;
  memset(&control, 0, sizeof control);
  control.loads = loads;
  control.numPrograms = 3;
  control.numParams = 3;
  control.numInputs = 2;
  control.numOutputs = 2;
  control.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
  control.uniqueID = 0x54657374; /* 'Test' */
  control.version = 1000;
  control.category = 1;
  control.vstVersion = 2400;
  control.canDoMidi = 1;
  control.indexedNames = 1;
  control.rectWidth = 400;
  control.rectHeight = 300;
  for (int p = 0; p < 3; ++p) {
    strcpy(control.names[p], programNames[p]);
    control.params[p][0] = 1.0f;
    for (int i = 1; i < TP_MAX_PARAMS; ++i) control.params[p][i] = 0.0f;
  }
}

/* A process that cannot reach the control record (a tool under test) makes
 * the plugin a shell with TESTPLUGIN_SHELL="Name=ID,Name=ID,...". */
static void shell_from_environment(void) {
  const char* list = getenv("TESTPLUGIN_SHELL");
  if (!list) return;
  control.category = kPlugCategShell;
  while (*list && control.shellCount < TP_MAX_SHELL) {
    char name[16] = {0};
    int id = 0, used = 0;
    if (sscanf(list, "%15[^=]=%d%n", name, &id, &used) != 2) break;
    strcpy(control.shellNames[control.shellCount], name);
    control.shellIDs[control.shellCount++] = id;
    list += used;
    if (*list == ',') ++list;
  }
}

__attribute__((constructor)) static void start(void) {
  testplugin_reset();
  control.loads = 1;
  shell_from_environment();
}

/* Round toward zero, no flush-to-zero, single precision and a pending x87
 * exception: everything a host must not inherit. */
static void dirty(void) {
  if (!control.dirtyFP) return;
  unsigned short cw = 0x0C7F;
  _mm_setcsr(0x5F80);
  __asm__ volatile("fldcw %0" : : "m"(cw));
  __asm__ volatile("fld1\n\tfchs\n\tfsqrt\n\tfstp %st(0)");
}

static unsigned short x87cw(void) {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

static unsigned short x87sw(void) {
  unsigned short sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

static void enter(void) {
  control.entryCount++;
  if (control.expectedMXCSR &&
      (_mm_getcsr() != control.expectedMXCSR || (x87cw() & 0xFFBF) != 0x033F || (x87sw() & 0x3F) != 0))
    control.badEntryState++;
}

EXPORT intptr_t testplugin_call_host(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (!control.host) return 0;
  dirty();
  intptr_t answer = control.host(control.effect, opcode, index, value, ptr, opt);
  if (control.dirtyFP && (_mm_getcsr() != 0x5F80 || (x87cw() & 0xFFBF) != 0x0C3F)) control.lostStateCount++;
  return answer;
}

static void call_hook(int32_t* count, const TestHostCall* call) {
  if (*count <= 0) return;
  --*count;
  control.lastHostAnswer = testplugin_call_host(call->opcode, call->index, call->value, call->ptr, call->opt);
}

static float* params(void) {
  return control.params[control.valuesPerProgram && control.program >= 0 && control.program < 3 ? control.program : 0];
}

static void text(void* ptr, const char* s, size_t size) {
  if (!ptr) return;
  if (control.bad == tpUnterminatedText) {
    memset(ptr, 'x', 513);
    return;
  }
  snprintf((char*)ptr, size, "%s", s);
}

static void param_display(int32_t index, char* out) {
  float v = params()[index];
  if (index == 0) {
    if (v <= 0.0f)
      strcpy(out, "-inf");
    else
      snprintf(out, 64, "%.1f", 20.0 * log10(v));
  } else if (index == 1) {
    strcpy(out, v < 0.5f ? "Off" : "On");
  } else if (index == 2) {
    /* A level bar drawn with "-" and DEL. */
    for (int i = 0; i < 19; ++i) out[i] = i < 7 ? '\x7f' : '-';
    out[19] = 0;
  } else {
    snprintf(out, 64, "%.3f", v);
  }
}

static intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Instance* in = (Instance*)e;
  char s[64];
  if (control.callCount < TP_MAX_CALLS) {
    TestDispatch* d = &control.calls[control.callCount++];
    d->opcode = opcode;
    d->index = index;
    d->value = value;
    d->opt = opt;
  }
  switch (opcode) {
    case effSetProgram:
      control.program = (int32_t)value;
      return 0;
    case effGetProgram:
      return control.program;
    case effGetProgramName:
      text(ptr, control.program >= 0 && control.program < 3 ? control.names[control.program] : "Other", 64);
      return 0;
    case effSetProgramName:
      if (!ptr) return 0;
      control.lastNameLength = (int32_t)strnlen((const char*)ptr, 513);
      if (control.program >= 0 && control.program < 3)
        snprintf(control.names[control.program], sizeof control.names[0], "%s", (const char*)ptr);
      return 0;
    case effGetProgramNameIndexed:
      if (!control.indexedNames) return 0;
      text(ptr, index >= 0 && index < 3 ? control.names[index] : "Other", 64);
      return 1;
    case effGetParamName:
      snprintf(s, sizeof s, index == 0 ? "Gain" : index == 1 ? "Mode" : index == 2 ? "Meter" : "P%d", index);
      text(ptr, s, 9);
      return 0;
    case effGetParamLabel:
      text(ptr, index == 0 ? "dB" : "", 9);
      return 0;
    case effGetParamDisplay:
      if (index >= 0 && index < TP_MAX_PARAMS) param_display(index, s);
      text(ptr, s, 64);
      return 0;
    case effSetSampleRate:
      in->sampleRate = opt;
      return 0;
    case effEditGetRect: {
      static ERect rect;
      rect.top = 10;
      rect.left = 20;
      rect.bottom = (int16_t)(10 + control.rectHeight);
      rect.right = (int16_t)(20 + control.rectWidth);
      if (ptr) *(ERect**)ptr = control.bad == tpNullRect ? NULL : &rect;
      return 1;
    }
    case effGetChunk: {
      int32_t bad = control.bad;
      if (control.getChunkCalls < 8 && control.chunkBadPerCall[control.getChunkCalls])
        bad = control.chunkBadPerCall[control.getChunkCalls];
      control.getChunkCalls++;
      int32_t size = e->numParams * 4;
      if (size > (int32_t)sizeof in->chunk) size = sizeof in->chunk;
      if (size < 0) size = 0;
      memcpy(in->chunk, params(), size);
      if (ptr) *(void**)ptr = bad == tpNullChunk ? NULL : in->chunk;
      return bad == tpNegativeChunk ? -size : size;
    }
    case effSetChunk: {
      control.setChunkCalls++;
      control.setChunkIndex = index;
      control.setChunkSize = value;
      size_t n = ptr && value > 0 ? (size_t)value : 0;
      if (n > sizeof control.setChunk) n = sizeof control.setChunk;
      memset(control.setChunk, 0, sizeof control.setChunk);
      if (n) memcpy(control.setChunk, ptr, n);
      memcpy(params(), control.setChunk, n / 4 * 4);
      return 1;
    }
    case effProcessEvents: {
      const VstEvents* ev = (const VstEvents*)ptr;
      for (int32_t i = 0; ev && i < ev->numEvents; ++i) {
        const VstMidiEvent* m = (const VstMidiEvent*)ev->events[i];
        if (m->type != kVstMidiType) continue;
        if (in->pending < TP_MAX_EVENTS) in->events[in->pending++] = *m;
        if (control.eventsReceived < 64) control.received[control.eventsReceived] = *m;
        control.eventsReceived++;
      }
      return 1;
    }
    case effGetInputProperties:
    case effGetOutputProperties: {
      if (!control.answerPins || !ptr || index < 0 || index >= TP_MAX_PINS) return 0;
      VstPinProperties* p = (VstPinProperties*)ptr;
      snprintf(p->label, sizeof p->label, "%s %d", opcode == effGetInputProperties ? "In" : "Out", index + 1);
      p->flags = (opcode == effGetInputProperties ? control.inputPinFlags : control.outputPinFlags)[index];
      return 1;
    }
    case effGetPlugCategory:
      return control.category;
    case effGetEffectName:
      text(ptr, control.flags & effFlagsIsSynth ? "Test Synth" : "Test Effect", 64);
      return 1;
    case effGetVendorString:
      text(ptr, "Tavmir Tests", 64);
      return 1;
    case effGetProductString:
      text(ptr, "Test Plugin", 64);
      return 1;
    case effVendorSpecific:
      return index == 0x73744341 && value == 0x57686565 ? 1 : 0; /* 'stCA', 'Whee' */
    case effCanDo:
      return ptr && strcmp((const char*)ptr, "receiveVstMidiEvent") == 0 ? control.canDoMidi : 0;
    case effIdle:
      call_hook(&control.idleCallCount, &control.idleCall);
      if (control.idleAnswers > 0) {
        control.idleAnswers--;
        return 1;
      }
      return 0;
    case effGetVstVersion:
      return control.vstVersion;
    case effGetMidiKeyName: {
      MidiKeyName* k = (MidiKeyName*)ptr;
      if (!k) return 0;
      snprintf(k->keyName, sizeof k->keyName, "Key %d of %d", k->thisKeyNumber, k->thisProgramIndex);
      return 1;
    }
    case effShellGetNextPlugin:
      if (control.bad == tpEndlessShell) {
        text(ptr, "Endless", 65);
        return 1000 + in->shellNext++;
      }
      if (in->shellNext >= control.shellCount) return 0;
      text(ptr, control.shellNames[in->shellNext], 65);
      return control.shellIDs[in->shellNext++];
    case effClose:
      release(in);
      return 0;
    default:
      return 0;
  }
}

static intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  enter();
  if (opcode == control.hookOpcode) call_hook(&control.hookCallCount, &control.hookCall);
  intptr_t answer = dispatch(e, opcode, index, value, ptr, opt);
  dirty();
  return answer;
}

/* Sends back every event that came in, then a small sysex; or one bad
 * event block. */
static void echo_events(Instance* in) {
  char block[sizeof(VstEvents) + sizeof(VstEvent*) * TP_MAX_EVENTS];
  VstEvents* ev = (VstEvents*)block;
  static char dump[6] = {(char)0xF0, 0x7D, 1, 2, 3, (char)0xF7};
  VstMidiSysexEvent sysex;
  memset(&sysex, 0, sizeof sysex);
  sysex.type = kVstSysExType;
  sysex.byteSize = sizeof sysex - 8;
  sysex.dumpBytes = control.bad == tpBadSysex ? -5 : 6;
  sysex.sysexDump = dump;
  memset(block, 0, sizeof block);
  if (control.bad == tpNegativeEvents) {
    ev->numEvents = -1;
  } else if (control.bad == tpNullEvents) {
    ev->numEvents = 2;
  } else if (control.bad == tpBadSysex) {
    ev->numEvents = 1;
    ev->events[0] = (VstEvent*)&sysex;
  } else {
    if (in->pending == 0) return;
    for (int32_t i = 0; i < in->pending; ++i) ev->events[i] = (VstEvent*)&in->events[i];
    ev->numEvents = in->pending;
    testplugin_call_host(audioMasterProcessEvents, 0, 0, ev, 0.0f);
    ev->numEvents = 1;
    ev->events[0] = (VstEvent*)&sysex;
  }
  testplugin_call_host(audioMasterProcessEvents, 0, 0, ev, 0.0f);
}

static void apply_event(Instance* in, const VstMidiEvent* m) {
  int status = (unsigned char)m->midiData[0] & 0xF0, key = m->midiData[1] & 0x7F;
  if (status == 0x90 && m->midiData[2] != 0) {
    double f = 440.0 * pow(2.0, (key - 69) / 12.0 + m->detune / 1200.0);
    in->voices[key].on = 1;
    in->voices[key].phase = 0.0;
    in->voices[key].step = 2.0 * 3.14159265358979323846 * f / (in->sampleRate > 0 ? in->sampleRate : 44100.0f);
  } else if (status == 0x80 || status == 0x90) {
    in->voices[key].on = 0;
  }
}

static double synth_frame(Instance* in, int32_t frame) {
  for (int32_t i = 0; i < in->pending; ++i)
    if (in->events[i].deltaFrames == frame) apply_event(in, &in->events[i]);
  double sum = 0.0;
  for (int k = 0; k < 128; ++k)
    if (in->voices[k].on) {
      sum += 0.25 * sin(in->voices[k].phase);
      in->voices[k].phase += in->voices[k].step;
    }
  return sum;
}

/* The delayed, scaled input of channel C. */
static double effect_sample(Instance* in, int32_t c, double x, int32_t frame) {
  int32_t delay = in->effect.initialDelay;
  if (delay < 0) delay = 0;
  if (delay >= RING) delay = RING - 1;
  int32_t at = (in->pos + frame) % RING;
  in->ring[c][at] = (float)x;
  return params()[0] * in->ring[c][(at - delay + RING) % RING];
}

#define PROCESS_BODY(T, ACCUMULATE)                                                      \
  Instance* in = (Instance*)e;                                                           \
  enter();                                                                               \
  control.processCalls++;                                                                \
  call_hook(&control.processCallCount, &control.processCall);                            \
  echo_events(in);                                                                       \
  int32_t channels = e->numOutputs < CHANNELS ? e->numOutputs : CHANNELS;                \
  for (int32_t i = 0; i < frames; ++i) {                                                 \
    double s = (e->flags & effFlagsIsSynth) ? synth_frame(in, i) : 0.0;                  \
    for (int32_t c = 0; c < channels; ++c) {                                             \
      double y = s;                                                                      \
      if (!(e->flags & effFlagsIsSynth))                                                 \
        y = effect_sample(in, c, c < e->numInputs ? inputs[c][i] : 0.0, i);              \
      if (ACCUMULATE)                                                                    \
        outputs[c][i] += (T)y;                                                           \
      else                                                                               \
        outputs[c][i] = (T)y;                                                            \
    }                                                                                    \
  }                                                                                      \
  in->pos = (in->pos + frames) % RING;                                                   \
  in->pending = 0;                                                                       \
  dirty();

static void process(AEffect* e, float** inputs, float** outputs, int32_t frames) { PROCESS_BODY(float, 1) }
static void process_replacing(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  PROCESS_BODY(float, 0)
}
static void process_double(AEffect* e, double** inputs, double** outputs, int32_t frames) {
  PROCESS_BODY(double, 0)
}

static void set_parameter(AEffect* e, int32_t index, float value) {
  enter();
  control.setParamCalls++;
  if (index >= 0 && index < TP_MAX_PARAMS) params()[index] = value;
  dirty();
}

static float get_parameter(AEffect* e, int32_t index) {
  enter();
  float v = index >= 0 && index < TP_MAX_PARAMS ? params()[index] : -1.0f;
  dirty();
  return v;
}

__attribute__((unused)) static AEffect* plugin_entry(audioMasterCallback host) {
  dirty();
  control.host = host;
  control.effect = NULL;
  control.entryVersion = testplugin_call_host(audioMasterVersion, 0, 0, NULL, 0.0f);
  control.entryCurrentId = testplugin_call_host(audioMasterCurrentId, 0, 0, NULL, 0.0f);
  if (control.bad == tpNullEffect) return NULL;
  Instance* in = (Instance*)calloc(1, sizeof(Instance));
  keep(in);
  AEffect* e = &in->effect;
  e->magic = control.bad == tpWrongMagic ? 0x12345678 : kEffectMagic;
  e->dispatcher = control.bad == tpNullDispatcher ? NULL : dispatcher;
  e->process = process;
  e->processReplacing = process_replacing;
  e->processDoubleReplacing = process_double;
  e->setParameter = set_parameter;
  e->getParameter = get_parameter;
  e->numPrograms = control.numPrograms;
  e->numParams = control.numParams;
  e->numInputs = control.numInputs;
  e->numOutputs = control.numOutputs;
  e->flags = control.flags;
  e->initialDelay = control.initialDelay;
  e->uniqueID = control.uniqueID;
  e->version = control.version;
  in->sampleRate = 44100.0f;
  control.effect = e;
  dirty();
  return e;
}

#define ENTRY(name) EXPORT AEffect* entry_##name(audioMasterCallback host) __asm__(#name);  \
  AEffect* entry_##name(audioMasterCallback host) { return plugin_entry(host); }

#if defined(TP_ENTRY_MAIN_UPPER)
ENTRY(MAIN)
#elif defined(TP_ENTRY_VSTMAIN)
ENTRY(VstMain)
#elif defined(TP_ENTRY_LOWER)
ENTRY(vstpluginMain)
#elif defined(TP_ENTRY_NONE)
#else
ENTRY(VSTPluginMain)
ENTRY(main)
#endif
