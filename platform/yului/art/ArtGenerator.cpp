// Draws every registered picture and writes one C++ source that builds the
// PNGs into the program's resource table (type "png", the picture's name).
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <fstream>
#include <set>
#include <string>

#include "ArtRegistry.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("art");

// Returns 2 for wrong arguments, 1 when a picture is unusable, cannot be encoded or the output
// stream reports failure, else 0. The text is gathered in memory and the file opened last, so a
// bad picture leaves an earlier output as it was.
int main(int argc, char** argv) {
  // Its lines are build errors, for the build's console only.
  yulcore::debug::SetTraceHandler(yulcore::debug::TraceToStandardError);
  if (argc != 2) {
    yulcore::debug::Trace(std::string("usage: ") + argv[0] + " OUTPUT.cpp");
    return 2;
  }
  // Has to be set before QGuiApplication is constructed, which picks the platform plugin;
  // "offscreen" needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::string out =
      "// Generated while building: pictures drawn by the art generator, as PNG resources.\n"
      "#include <cstdint>\n\n#include \"base/ResourceTable.h\"\n\nnamespace {\n\n";
  std::string adds;
  std::set<std::string> names;
  int index = 0;
  for (const yului::art::Picture& p : yului::art::RegisteredPictures()) {
    if (!names.insert(p.name).second || p.width <= 0 || p.height <= 0) {
      YUL_LOG_ERROR("picture \"%s\" is named twice or has no size", p.name.c_str());
      return 1;
    }
    QImage image(p.width, p.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved, so drawing is finished by
      // then.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      p.draw(painter, image.size());
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return 1;
    std::string symbol = "kPicture" + std::to_string(index++);
    out += "const std::uint8_t " + symbol + "[] = {";
    for (int i = 0; i < png.size(); ++i) {
      if (i % 20 == 0) out += "\n    ";
      // The cast keeps bytes from 128 up positive where char is signed: the first byte of a PNG,
      // 0x89, is written as 137.
      out += std::to_string(static_cast<unsigned char>(png[i])) + ",";
    }
    out += "\n};\n\n";
    // Gathered apart from the arrays, because these lines go into the constructor written after
    // all of them.
    adds += "    table.Add(\"png\", \"" + p.name + "\", {" + symbol + ", sizeof " + symbol + "});\n";
  }
  // The generated object registers the pictures from its constructor, during static
  // initialisation. The cast to void keeps `table` used when there are no pictures.
  out +=
      "struct Registrar {\n  Registrar() {\n    base::ResourceTable& table = base::ResourceTable::Get();\n" +
      adds + "    (void)table;\n  }\n} registrar;\n\n}  // namespace\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out;
  return file ? 0 : 1;
}
