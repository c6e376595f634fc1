/* The reference player: a player plug-in for tests that really plays the
 * sound. At playmod_Play it sets a 48 kHz stereo format through the audio
 * suite, starts the audio over the record's range and pulls it on a thread
 * of its own in blocks of 1,021 samples until the out point, keeping every
 * sample; playmod_Stop stops the audio. While a play's sound or frames
 * still run, playmod_GetPos says it runs, at its sound's position. It also renders the frames of the
 * range through the render suite (queued, reading ahead) and a scrub's
 * frame at once, handing them to the host's sink. Frames put on the desktop
 * output are drawn into its display (the system's drawing calls), those put
 * on the transmit output go to the host's transmit sink. Tests read what it
 * kept through its exports (dlsym) and write it as a WAV. */
#ifndef KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H
#define KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H

#include <stdint.h>

#include "PlayerSDK.h"

struct CPix;

#ifdef __cplusplus
extern "C" {
#endif

#define RPLAY_BLOCK 1021
/* Frames queued at once, and how far ahead of the one queued a play reads. */
#define RPLAY_FRAMES_AHEAD 8
/* The plug-in code of 8-bit BGRA, the format the frames are asked in. */
#define RPLAY_BGRA 0x41524742u
#define RPLAY_RATE 48000

/* Receives each frame (the receiver owns it; null when none came): its
 * frame number, and 1 when a scrub asked for it. */
typedef void (*RPlayFrameSink)(int32_t frame, int32_t scrubbed, struct CPix** pix);
/* Sets the sink, and whether playing also plays the sound (1) or only the
 * frames (0). */
typedef void (*RPlaySetFrameSinkFunc)(RPlayFrameSink sink, int32_t withSound);
/* Drawing on (1): the frames of a play, a position set and an update are
 * drawn by the host into the display set with playmod_SetDisplay (the
 * player callback [0]; the safe-area callback when `areas` is given, a
 * PlaySafeAreasRecord) instead of being rendered. Frames drawn count as
 * delivered. */
typedef void (*RPlaySetDrawingFunc)(int32_t on, const void* areas);
/* Waits until the frames of the last play have all come; answers the first
 * render call that failed, with the frames delivered and missing. */
typedef int32_t (*RPlayFramesWaitFunc)(int32_t* delivered, int32_t* missing);
/* The quality (0 to 4) the frames are asked in from now on; 4 at first. */
typedef void (*RPlaySetQualityFunc)(int32_t quality);
/* A play waits before asking for frame `frame` (its read-ahead up to there
 * already asked for) until told -1 or stopped; whether a play waits there
 * now. */
typedef void (*RPlayHoldBeforeFunc)(int64_t frame);
typedef int32_t (*RPlayHoldingFunc)(void);
/* Waits until the pulling thread has ended; answers the first suite call
 * that failed (0 when none did). */
typedef int32_t (*RPlayWaitFunc)(void);
/* The interleaved stereo samples pulled so far, and their frame count. */
typedef const float* (*RPlaySamplesFunc)(int64_t* frames);
/* The answers of the position, range and speed calls made along the way,
 * in order: position after seeking to the in point, range read back (in,
 * out), speed 1 accepted. */
typedef void (*RPlayChecksFunc)(int64_t* values, int32_t count);

/* Receives each frame put on the transmit output (frame -1) and each frame
 * an export sends (its frame number): 8-bit BGRA rows, top first, valid
 * during the call only. */
typedef void (*RPlayTransmitSink)(int64_t frame, const uint8_t* pixels, int32_t rowBytes, int32_t width,
                                  int32_t height);
typedef void (*RPlaySetTransmitSinkFunc)(RPlayTransmitSink sink);
/* Put frames since the last call: drawn into the display, sent to the
 * transmit output, and refused (no pixels to read). */
typedef void (*RPlayPutCountsFunc)(int32_t* shown, int32_t* transmitted, int32_t* refused);
/* Waits up to `seconds` for the last export to end: 1 with the result of
 * its last render or deck call in `result` (0: every frame went out), 0
 * when it has not ended. */
typedef int32_t (*RPlayExportWaitFunc)(int32_t seconds, int32_t* result);

/* Segments put on its outputs come as a timeline (the module takes timeline
 * segments, capability bit 20): it reads their frame, rate and cutlist
 * through the video segment suite and answers as set (by default
 * playmod_RenderAndPutFrame, so that the host renders the frame and puts it).
 * What it read of the last one, and how many came, since the last call: */
typedef struct RPlayTimelineSeen {
  int32_t puts;
  int32_t version;
  int64_t ticks;
  int32_t propertiesResult; /* of GetSequenceVideoProperties */
  int32_t frameRect[4];
  int32_t aspectNumerator, aspectDenominator, fieldType;
  int64_t ticksPerFrame;
  int32_t segmentCount;
  int32_t segmentIndex; /* the segment at the time, -1: none */
  int64_t segmentOffset;
} RPlayTimelineSeen;
typedef void (*RPlaySetPutSegmentAnswerFunc)(int32_t answer);
typedef void (*RPlayTimelineFunc)(RPlayTimelineSeen* seen);

/* A play whose extra1 is 1 is an export to tape: the frames of the range
 * are rendered one after another and sent to the transmit output while the
 * deck named by extra2 (the device control suite's id) records them:
 * operation 1 starts recording, 3 after each frame asks whether the deck
 * still records (anything but 0 ends the export), 2 stops it, also after a
 * failure (a failed stop is the export's result when nothing failed
 * before). Its sound is pulled as a play's is. While it runs the position
 * is the last frame sent. */

/* Draws BGRA rows (top first) scaled into the region of its window; 1 when
 * something was drawn. */
int32_t RPlayDrawToWindow(const PlayWindowRegion* region, const void* pixels, int32_t rowBytes, int32_t width,
                          int32_t height);

#ifdef __cplusplus
}
#endif

#endif
