/* stb's JPEG reader, for the reader benchmark alone: what libjpeg-turbo is measured against. */
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
