/* The reference player: a player plug-in for tests that really plays the
 * sound. At playmod_Play it sets a 48 kHz stereo format through the audio
 * suite, starts the audio over the record's range and pulls it on a thread
 * of its own in blocks of 1,021 samples until the out point, keeping every
 * sample; playmod_Stop stops the audio. It also renders the frames of the
 * range through the render suite (queued, reading ahead) and a scrub's
 * frame at once, handing them to the host's sink. Tests read what it kept through its
 * exports (dlsym) and write it as a WAV. */
#ifndef KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H
#define KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H

#include <stdint.h>

struct CPix;

#ifdef __cplusplus
extern "C" {
#endif

#define RPLAY_BLOCK 1021
/* Frames queued at once, and read ahead of the one queued. */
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
/* Waits until the pulling thread has ended; answers the first suite call
 * that failed (0 when none did). */
typedef int32_t (*RPlayWaitFunc)(void);
/* The interleaved stereo samples pulled so far, and their frame count. */
typedef const float* (*RPlaySamplesFunc)(int64_t* frames);
/* The answers of the position, range and speed calls made along the way,
 * in order: position after seeking to the in point, range read back (in,
 * out), speed 1 accepted. */
typedef void (*RPlayChecksFunc)(int64_t* values, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
