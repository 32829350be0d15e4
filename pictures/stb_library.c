/* The one definition of the stb picture routines we use: memory in and out only (we open the
   files ourselves), and only the formats whose pixels stb reads for us: BMP and TGA. PNG has its
   own reader, and JPEG is read and written by libjpeg-turbo, so stb's JPEG decoder (which a
   damaged file can drive into signed overflow) is not even built. */
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
