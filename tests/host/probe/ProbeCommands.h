/*
 * ProbeCommands.h: the commands of the probe plugin, a small plugin the host
 * tests load in place of the synthesizer. The tests send them through the
 * plugin Dispatcher; the probe then calls the host's operations and answers
 * what it saw. Valid C11 and C++.
 */
#ifndef TAVMIR_PROBE_COMMANDS_H
#define TAVMIR_PROBE_COMMANDS_H

enum {
  PROBE_Counter = 1000,       /* Index: a PROBE_COUNT_ id; answers that counter */
  PROBE_SilentEachRender = 1001, /* Index: calls per render; Value: host tag: the voice
                                    reports VoiceEnded(tag, -1) that often in every render */
  PROBE_EndNow = 1002,        /* Index: code; Value: host tag: VoiceEnded(tag, code) now,
                                 under the host lock; code 0 frees the voice first */
  PROBE_HoldLock = 1003,      /* Index: nesting depth; Value: milliseconds to hold Lock */
  PROBE_VoiceAnswer = 1004,   /* Index: VoiceDispatcher ID; Value: host tag: the answer the
                                 voice received (IDs 2, 3, 6 at start, 5 at release) */
  PROBE_VoiceKills = 1005,    /* Value: host tag: KillVoice calls on that voice, -1 unknown */
  PROBE_VoiceRecord = 1006,   /* Value: host tag: the record pointer the voice received */
  PROBE_SendToTrack = 1007,   /* Index: track; Value: bits of a float added to every sample
                                 of that track and of the output in each render */
  PROBE_MixBuffer = 1008,     /* Index: track: answers GetMixBuffer(track) */
  PROBE_SongTime = 1009,      /* answers the bits of GetSongTime() (a double) */
  PROBE_Log = 1010,           /* Index: entry: the Index-th message or event the probe
                                 received (PROBE_LOG_EVENT added for events), -1 past the end */
  PROBE_LogValue = 1011,      /* Index: entry: the Value of that entry */
  PROBE_ProgramPath = 1012,   /* answers the PHM_GetProgramPath text the probe copied */
  PROBE_Hint = 1013,          /* sends the text at Value through OnHint */
  PROBE_Timebase = 1014,      /* Index: 0 .. 2: that field of the last HPM_SetTimebase record */
  PROBE_VoicesSound = 1015,   /* Index 1: from now on every voice, until released, adds its
                                 note number to each left sample and 1 to each right one */
  PROBE_RefuseVoices = 1016   /* Index 1: TriggerVoice answers nil from now on; 0: accepts */
};

#define PROBE_LOG_EVENT 0x10000

enum {
  PROBE_COUNT_Renders,
  PROBE_COUNT_RendersWhileHeld, /* renders that ran while the probe held Lock */
  PROBE_COUNT_Kills,
  PROBE_COUNT_KillsInRender,    /* kills that arrived inside a render */
  PROBE_COUNT_DeadKills,        /* kills of voices already ended */
  PROBE_COUNT_Triggers,
  PROBE_COUNT_Releases,
  PROBE_COUNT_Idles,
  PROBE_COUNT_LockHolds,        /* PROBE_HoldLock calls done */
  PROBE_COUNT_Instances,        /* live instances */
  PROBE_COUNT_Last
};

#endif /* TAVMIR_PROBE_COMMANDS_H */
