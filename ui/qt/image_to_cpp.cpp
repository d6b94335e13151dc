// Build tool: the window's PNG images as C++ arrays of the pixels Qt paints
// (premultiplied ARGB, 32 bits a pixel in this machine's byte order), so that
// the window shows them without decoding a PNG at start.
//
// Usage: image_to_cpp OUTPUT.cpp NAME=IMAGE.png ...
// Writes, for each NAME, `const sysid::ui::images::Image NAME` (images.h).
#include <QImage>
#include <QString>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: image_to_cpp OUTPUT.cpp NAME=IMAGE.png ...\n", stderr);
    return 64;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "// Made by image_to_cpp from the window's PNG images.\n"
         "#include \"ui/qt/images.h\"\n\n"
         "namespace sysid::ui::images {\n";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "image_to_cpp: %s is not NAME=IMAGE.png\n", argv[i]);
      return 64;
    }
    const std::string name = arg.substr(0, equals);
    const QImage read(QString::fromStdString(arg.substr(equals + 1)), "png");
    if (read.isNull()) {
      std::fprintf(stderr, "image_to_cpp: %s could not be read as a PNG image\n",
                   arg.c_str() + equals + 1);
      return 66;
    }
    const QImage image = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out << "\nalignas(4) static const unsigned char " << name << "Bits[] = {";
    const auto* bits = image.constBits();
    const qsizetype size = image.sizeInBytes();
    for (qsizetype k = 0; k < size; ++k) {
      out << (k % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(bits[k]) << ',';
    }
    out << "\n};\nconst Image " << name << " = {" << image.width() << ", " << image.height()
        << ", " << image.bytesPerLine() << ", " << name << "Bits};\n";
  }
  out << "\n}  // namespace sysid::ui::images\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "image_to_cpp: %s could not be written\n", argv[1]);
    return 73;
  }
  return 0;
}
