/* The render library's side of accelerated renderer plug-ins: the entry
   point a renderer module exports ("xRendererEntry"), its selectors and the
   records passed with them. C, naturally aligned; pointers are 8 bytes. */
#ifndef FRAMESMITH_RENDER_SDK_H
#define FRAMESMITH_RENDER_SDK_H

#include <stdint.h>
#include <uchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The export a renderer module is known by. */
#define CV_RENDERER_ENTRY_NAME "xRendererEntry"

/* The version in every standard parameter record. */
#define CV_RENDERER_INTERFACE_VERSION 2

enum {
  RendererStartup = 0,         /* param1: RendererModuleInfo*; 0 loads the module */
  RendererShutdown = 1,        /* the module is let go */
  RendererSequenceSetup = 2,   /* param1: the sequence record */
  RendererSequenceRelease = 3, /* param1: the sequence record */
  RendererNextSegment = 4,     /* param1: the sequence record, param2: the segment record */
  RendererSegmentFormat = 5,   /* param1: the sequence record, param2: the format query */
  RendererRenderFrame = 6,     /* param1: the sequence record, param2: the render record */
  RendererCancelRender = 7     /* param1: the sequence record, param2: the request id */
};

/* What the host's standard parameter record points to for the suites. */
typedef const void* (*RendererGetSuitesFunc)(void);

/* Built afresh for every call. */
typedef struct RendererStandardParms {
  int32_t interfaceVersion; /* CV_RENDERER_INTERFACE_VERSION */
  int32_t instanceID;       /* the module's callback instance id */
  int32_t pluginID;         /* handed on as the plug-in loader gave it */
  int32_t privateData;      /* the module's word: set at start-up, kept by the host */
  RendererGetSuitesFunc getSuites;
} RendererStandardParms;

/* Filled by the module at start-up; zero on entry. */
#define CV_RENDERER_ID_CHARS 37
#define CV_RENDERER_NAME_UNITS 256
typedef struct RendererModuleInfo {
  /* The module's id as GUID text, 8-4-4-4-12 hexadecimal digits, terminated. */
  char id[CV_RENDERER_ID_CHARS];
  /* A higher value places the module earlier. */
  int32_t priority;
  /* The display name, UTF-16, terminated. */
  char16_t name[CV_RENDERER_NAME_UNITS];
} RendererModuleInfo;

typedef int32_t (*xRendererEntryFunc)(int32_t selector, RendererStandardParms* stdParms, intptr_t param1,
                                      intptr_t param2);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(RendererStandardParms) == 24 && offsetof(RendererStandardParms, getSuites) == 16);
static_assert(offsetof(RendererModuleInfo, priority) == 40 && offsetof(RendererModuleInfo, name) == 44 &&
              sizeof(RendererModuleInfo) == 556);
#else
_Static_assert(sizeof(RendererStandardParms) == 24, "standard parameter record");
_Static_assert(sizeof(RendererModuleInfo) == 556, "module information record");
#endif

#endif
