// How much of a PNG picture is painted, for tests that look at a screenshot:
// prints its width, its height, the pixels that are not white and those of
// them that are red or light red.
//   png_ink FILE.png
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_ink FILE.png\n");
    return 2;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
  if (pixels == nullptr) {
    std::fprintf(stderr, "png_ink: %s is no PNG picture: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  long ink = 0;
  long red = 0;
  const long count = static_cast<long>(width) * height;
  for (long i = 0; i < count; ++i) {
    const int r = pixels[3 * i];
    const int g = pixels[3 * i + 1];
    const int b = pixels[3 * i + 2];
    if (r == 255 && g == 255 && b == 255) continue;
    ++ink;
    if (r > 150 && r - g > 20 && r - b > 20 && g - b < 16 && b - g < 16) ++red;
  }
  stbi_image_free(pixels);
  std::printf("%d %d %ld %ld\n", width, height, ink, red);
  return 0;
}
