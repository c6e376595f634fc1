/* The host's media-accelerator suite, "Corvane Media Accelerator Suite"
 * version 3: where an importer keeps the files that let it open a media
 * file faster, and which of them belongs to which state of which media
 * file. Plain C, for plug-ins written in C. Results are negative on failure;
 * identity and key texts are 36 8-bit characters and a NUL. */
#ifndef KELVRA_HOSTSUITES_MEDIA_ACCELERATOR_SUITE_H
#define KELVRA_HOSTSUITES_MEDIA_ACCELERATOR_SUITE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define kMediaAcceleratorSuiteName "Corvane Media Accelerator Suite"
#define kMediaAcceleratorSuiteVersion 3

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MediaAcceleratorSuite {
  /* The folder for new accelerator files of the media file. */
  int32_t (*GetFolder)(const char16_t* mediaPath, int32_t capacity, char16_t* folderOut);
  /* The media file's identity as GUID text (37 bytes); the second output
   * (40 bytes) is not used. */
  int32_t (*GetMediaIdentity)(const char16_t* mediaPath, int32_t reserved, char* identityOut,
                              char* secondOut);
  int32_t (*RegisterFile)(const char* identity, const char* key, const char16_t* acceleratorPath,
                          const char16_t* extension, const char16_t* mediaPath);
  /* The registered accelerator file of that identity, key and extension. */
  int32_t (*FindFile)(int32_t capacity, char16_t* pathOut, const char* identity, const char* key,
                      const char16_t* extension);
} MediaAcceleratorSuite;

#ifdef __cplusplus
}
#endif

#endif /* KELVRA_HOSTSUITES_MEDIA_ACCELERATOR_SUITE_H */
