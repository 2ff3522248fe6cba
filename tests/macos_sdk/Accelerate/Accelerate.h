// Stand-in for the type check (see ../README.md): the vImage scaling call
// deskhand's image library uses on macOS, from the public documentation.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef unsigned long vImagePixelCount;
typedef ssize_t vImage_Error;
typedef uint32_t vImage_Flags;
enum : vImage_Flags { kvImageNoFlags = 0, kvImageEdgeExtend = 8, kvImageHighQualityResampling = 32 };
enum : vImage_Error { kvImageNoError = 0 };

typedef struct vImage_Buffer {
  void* data;
  vImagePixelCount height;
  vImagePixelCount width;
  size_t rowBytes;
} vImage_Buffer;

extern "C" vImage_Error vImageScale_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void* tempBuffer,
                                             vImage_Flags flags);
