// The window's images, as the pixels Qt paints: made from the PNG images of
// resources/ at build time (image_to_cpp), so that none is decoded at start.
#pragma once

namespace sysid::ui::images {

struct Image {
  int width;
  int height;
  int bytesPerLine;
  const unsigned char* bits;  // premultiplied ARGB, 32 bits a pixel
};

extern const Image kLogo;
extern const Image kIcon16;
extern const Image kIcon24;
extern const Image kIcon32;
extern const Image kIcon48;

}  // namespace sysid::ui::images
