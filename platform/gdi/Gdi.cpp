/*
 * Picks an icon for a file by its media type and paints it as vector shapes into a BGRA surface.
 * GetFileIcon asks the disk only whether the path exists and is a folder, then leaves the choice
 * to GetIconForAttributes, which goes by the name alone. DrawIconEx paints the chosen kind into a
 * temporary QImage and copies the rows across. The surface's size sets the scale there; the icon's
 * own side is not consulted.
 */
#include "gdi/Gdi.h"

#include <sys/stat.h>

#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace gdi {
namespace {

constexpr int kMaxSide = 16384;

// The first match wins. The text test comes last and follows inheritance, so a type derived from
// text/plain counts as text, while image/svg+xml is already taken by its image prefix. MXF is
// named outright because its type lacks the video prefix.
IconKind KindOfMime(const QMimeType& type) {
  const QString name = type.name();
  if (name == "inode/directory") return IconKind::kFolder;
  if (name.startsWith("video/") || name == "application/mxf") return IconKind::kVideo;
  if (name.startsWith("audio/")) return IconKind::kAudio;
  if (name.startsWith("image/")) return IconKind::kImage;
  if (type.inherits("text/plain")) return IconKind::kText;
  return IconKind::kFile;
}

// Each kind is one simple shape in one colour, drawn on a square of 32
// units; the small icon is the same drawing at 16.
void Paint(QPainter& painter, IconKind kind) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 1.5));
  if (kind == IconKind::kFolder) {
    QPainterPath folder;
    folder.moveTo(2, 8);
    folder.lineTo(12, 8);
    folder.lineTo(15, 11);
    folder.lineTo(30, 11);
    folder.lineTo(30, 28);
    folder.lineTo(2, 28);
    folder.closeSubpath();
    painter.setBrush(QColor(230, 180, 60));
    painter.drawPath(folder);
    return;
  }
  // A page with a folded corner, and a mark for the kind of content.
  QPainterPath page;
  page.moveTo(6, 2);
  page.lineTo(21, 2);
  page.lineTo(27, 8);
  page.lineTo(27, 30);
  page.lineTo(6, 30);
  page.closeSubpath();
  painter.setBrush(QColor(250, 250, 250));
  painter.drawPath(page);
  // Without this the marks below would get the dark outline still set for the page.
  painter.setPen(Qt::NoPen);
  switch (kind) {
    case IconKind::kVideo:
      painter.setBrush(QColor(60, 110, 200));
      painter.drawRect(QRectF(9, 13, 15, 11));
      break;
    case IconKind::kAudio:
      painter.setBrush(QColor(60, 160, 90));
      painter.drawEllipse(QRectF(10, 17, 8, 8));
      painter.drawRect(QRectF(16, 9, 2, 12));
      break;
    case IconKind::kImage:
      painter.setBrush(QColor(200, 90, 60));
      painter.drawPolygon(QPolygonF({QPointF(9, 25), QPointF(15, 15), QPointF(24, 25)}));
      break;
    case IconKind::kText:
      painter.setBrush(QColor(120, 120, 120));
      // Four bars, at y = 12, 16, 20 and 24, each 1.5 units high.
      for (int y = 12; y <= 24; y += 4) painter.drawRect(QRectF(10, y, 13, 1.5));
      break;
    // A plain file keeps the blank page; folders returned earlier.
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<Surface> CreateTopDownDIB(int width, int height) {
  // Checked before the casts below, where a negative side would become a huge size. The largest
  // surface takes 16384 * 16384 * 4 bytes, 1 GiB.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto surface = std::make_unique<Surface>();
  surface->width = width;
  surface->height = height;
  surface->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  return surface;
}

Icon GetIconForAttributes(const std::string& name, bool folder, bool small) {
  Icon icon;
  icon.side = small ? 16 : 32;
  if (folder) {
    icon.kind = IconKind::kFolder;
  } else {
    // Built once, on the first call for something other than a folder, and shared by later calls.
    // MatchExtension looks at the name only, so the file need not exist.
    static const QMimeDatabase database;
    icon.kind =
        KindOfMime(database.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension));
  }
  return icon;
}

bool GetFileIcon(const std::string& path, bool small, Icon& icon) {
  struct stat info {};
  // stat follows symbolic links: a link to a folder gets the folder icon, and a dangling link
  // gives false.
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    icon = GetIconForAttributes(path, true, small);
    return true;
  }
  // The name decides: reading a card's files' content for an icon would
  // cost a read per row.
  icon = GetIconForAttributes(path, false, small);
  return true;
}

// Replaces whatever the surface held rather than blending over it: pixels outside the shape end up
// transparent.
void DrawIconEx(Surface& surface, const Icon& icon) {
  QImage image(surface.width, surface.height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // The enclosing block destroys the painter, which ends the painting before the rows are read
    // out.
    QPainter painter(&image);
    // Maps the 32-unit drawing onto the surface: at 16 x 16 the factor is 0.5, so the page corner
    // at (6, 2) lands on (3, 1). Sides that differ stretch the shape.
    painter.scale(surface.width / 32.0, surface.height / 32.0);
    Paint(painter, icon.kind);
  }
  // Format_ARGB32 is 0xAARRGGBB in native order: B, G, R, A bytes here.
  for (int y = 0; y < surface.height; ++y)
    std::copy_n(image.constScanLine(y), static_cast<std::size_t>(surface.width) * 4, surface.Row(y));
}

}  // namespace gdi
