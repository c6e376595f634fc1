/* The reference player: a player plug-in for tests that really plays the
 * sound. At playmod_Play it sets a 48 kHz stereo format through the audio
 * suite, starts the audio over the record's range and pulls it on a thread
 * of its own in blocks of 1,021 samples until the out point, keeping every
 * sample; playmod_Stop stops the audio. Tests read what it kept through its
 * exports (dlsym) and write it as a WAV. */
#ifndef KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H
#define KELVRA_PLAYSTAGE_TESTING_REFERENCE_PLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RPLAY_BLOCK 1021
#define RPLAY_RATE 48000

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
