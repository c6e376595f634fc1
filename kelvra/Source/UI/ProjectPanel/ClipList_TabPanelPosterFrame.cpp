// Set Poster Frame: the picture the player shows becomes the thumbnail of
// the clip it plays, when that clip is the Project panel's current row.
// The frame is grabbed as for a still (a PNG file of the monitor's source,
// written on the grabber's thread), read back, scaled to the poster size
// and stored with the clip.
#include <QDir>
#include <QImage>
#include <QTemporaryFile>
#include <cstdio>

#include "Source/UI/App.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "picture/Bitmap.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

bool ClipList_TabPanel::CanSetPosterFrame() const {
  App* app = App::Get();
  if (app == nullptr || !current_ || !current_->GetClip()) return false;
  return app->GetPlayingClip() == current_->GetClip() &&
         FieldMonitorLink::Get().GetCurrentInput() == FieldMonitorLink::kInputPlayer;
}

void ClipList_TabPanel::SetPosterFrame() {
  if (!CanSetPosterFrame()) return;
  const CClipInfoPtr clip = current_->GetClip();
  // The grabber writes the file under a name of its own; the name is
  // reserved here so that two grabs never share one.
  QTemporaryFile reserve(QDir::tempPath() + QStringLiteral("/kelvra-poster-XXXXXX.png"));
  reserve.setAutoRemove(false);
  if (!reserve.open()) return;
  const std::string path = reserve.fileName().toStdString();
  reserve.close();
  const std::weak_ptr<bool> alive = alive_;
  const auto done = [alive, this, clip, path](bool written) {
    QImage frame;
    if (written) frame.load(QString::fromStdString(path));
    std::remove(path.c_str());
    if (frame.isNull() || frame.width() == 0 || frame.height() == 0) return;
    StorePosterFrame(clip, frame);
    if (alive.lock()) RefreshPosterFrameRow(clip);
  };
  if (FieldMonitorLink::Get().GrabFrame(yulcore::ToUTF16(path), 2, done) < 0) {
    std::remove(path.c_str());
    return;
  }
  if (App* app = App::Get()) app->LogUsageEvent("Project Panel", "Thumbnail", "Set Poster Frame", 0, 0);
}

void ClipList_TabPanel::StorePosterFrame(const CClipInfoPtr& clip, const QImage& frame) {
  // The poster keeps the frame's shape inside 64 by 48.
  const QImage poster = frame.scaled(64, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
  qd::bitmap::bitmap_t bitmap;
  bitmap.width = static_cast<std::uint32_t>(poster.width());
  bitmap.height = static_cast<std::uint32_t>(poster.height());
  bitmap.rowBytes[0] = static_cast<std::int32_t>(poster.bytesPerLine());
  bitmap.bytesPerPixel = 4;
  bitmap.flags = qd::bitmap::bitmap_t::kNotOwned;
  bitmap.planes[0] = const_cast<std::uint8_t*>(poster.constBits());
  clip->SetThumbnail(bitmap);
}

void ClipList_TabPanel::RefreshPosterFrameRow(const CClipInfoPtr& clip) {
  for (const RowP& row : AllRows())
    if (row->GetClip() == clip) {
      // The picture of the old thumbnail goes: the new one is made.
      row->DropThumbnailPicture();
      RefreshRow(*row);
    }
  Redraw();
}

}  // namespace kelvra::ui
