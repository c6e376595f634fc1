/*
 * Builds a QFileDialog from the stored settings, runs it modally and turns the answer into full
 * paths in files_. RunModal does the work; while its dialog is running, dialog_ points to it, and
 * that is how ChooseFiles and Cancel reach it from inside the loop. Paths given to ChooseFiles
 * wait in chosen_ and take the place of Qt's own selection.
 */
#include "yului/dialogs/OS_FileDialogBase.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "yului/ui/EventPump.h"
#include "yului/ui/Guard.h"
#include "yului/ui/UI_Node.h"

namespace yului::dialogs {

namespace {

std::function<void(OS_FileDialogBase&)>& Observer() {
  static std::function<void(OS_FileDialogBase&)> observer;
  return observer;
}

// "Kelvra Projects (*.kvproj)" with the extensions "kvproj": the patterns
// Qt filters by are made from the extensions, whatever the text says.
QString QtFilter(const FileDialogFilterInfo& filter) {
  QString text = QString::fromStdU16String(filter.description).trimmed();
  QStringList patterns;
  for (const QString& ext : QString::fromStdU16String(filter.extensions).split(';', Qt::SkipEmptyParts)) {
    QString e = ext.trimmed();
    // A leading dot is dropped, so ".avi" and "avi" both give "*.avi".
    if (e.startsWith('.')) e.remove(0, 1);
    if (!e.isEmpty()) patterns << (e == "*" ? "*" : "*." + e);
  }
  if (patterns.isEmpty()) patterns << "*";
  // A description that ends in its own pattern list shows it once.
  if (text.endsWith(')') && text.contains('(')) text = text.left(text.lastIndexOf('(')).trimmed();
  // "Movies (*.avi)" with the extensions "avi;mov" comes out as "Movies (*.avi *.mov)".
  return (text.isEmpty() ? QString("Files") : text) + " (" + patterns.join(' ') + ")";
}

QWidget* WindowOf(ui::UI_Node* node) {
  if (!node) return nullptr;
  QWidget* w = node->UI_GetRoot()->UI_GetOwnWidget();
  return w ? w->window() : nullptr;
}

}  // namespace

void OS_FileDialogBase::SetModalObserver(std::function<void(OS_FileDialogBase&)> observer) {
  Observer() = std::move(observer);
}

OS_FileDialogBase::OS_FileDialogBase(bool save, ui::UI_Node* parent,
                                     std::vector<FileDialogFilterInfo> filters, int filterIndex,
                                     std::u16string startFolder, std::u16string title,
                                     std::u16string defaultName, bool severalFiles)
    : save_(save),
      parent_(parent),
      filters_(std::move(filters)),
      filterIndex_(filterIndex),
      startFolder_(std::move(startFolder)),
      title_(std::move(title)),
      defaultName_(std::move(defaultName)),
      several_(severalFiles) {}

OS_FileDialogBase::~OS_FileDialogBase() = default;

int OS_FileDialogBase::RunModal() {
  ui::EnsureApplication();
  files_.clear();
  QFileDialog dialog(WindowOf(parent_), QString::fromStdU16String(title_));
  // The dialog lives on this stack frame; dialog_ is cleared after exec so that later calls to
  // ChooseFiles or Cancel do nothing.
  dialog_ = &dialog;
  dialog.setAcceptMode(save_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save_      ? QFileDialog::AnyFile
                     : several_ ? QFileDialog::ExistingFiles
                                : QFileDialog::ExistingFile);
  if (folders_) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  }
  QStringList names;
  for (const FileDialogFilterInfo& f : filters_) names << QtFilter(f);
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    // From 1-based to 0-based: with three filters, 2 picks names[1], while 0 and 4 pick names[0].
    int index = filterIndex_ >= 1 && filterIndex_ <= names.size() ? filterIndex_ - 1 : 0;
    dialog.selectNameFilter(names[index]);
  }
  if (!startFolder_.empty()) dialog.setDirectory(QString::fromStdU16String(startFolder_));
  if (save_) {
    // The first extension of the filter shown then, for a name typed without one.
    auto suffix = [this, names](const QString& filter) {
      // names was filled from filters_ in order, so a position in one is the position in the
      // other.
      int i = static_cast<int>(names.indexOf(filter));
      QString exts =
          i >= 0 ? QString::fromStdU16String(filters_[static_cast<std::size_t>(i)].extensions) : "";
      QString first = exts.split(';', Qt::SkipEmptyParts).value(0).trimmed();
      // The wildcard is no extension, so such a filter adds none to a typed name.
      return first == "*" ? QString() : first;
    };
    dialog.setDefaultSuffix(suffix(dialog.selectedNameFilter()));
    // Keeps the suffix in step when the user switches to another filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix](const QString& filter) { dialog.setDefaultSuffix(suffix(filter)); });
    if (!defaultName_.empty()) dialog.selectFile(QString::fromStdU16String(defaultName_));
  }
  if (std::function<void(OS_FileDialogBase&)> observer = Observer()) {
    // Tests: Qt's own dialog, answered inside its loop; the overwrite
    // question is the caller's there.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The timer fires once exec's loop runs; with the dialog as its context it is dropped if the
    // dialog goes first.
    QTimer::singleShot(0, &dialog, [this, observer] { ui::Guarded([&] { observer(*this); }); });
  }
  // Emptied before exec, so an earlier run's paths can't pass for this one's.
  chosen_.clear();
  int result = dialog.exec();
  dialog_ = nullptr;
  if (result != QDialog::Accepted) return kCancel;
  QStringList chosen;
  if (chosen_.empty()) {
    chosen = dialog.selectedFiles();
  } else {
    for (const std::u16string& file : chosen_) chosen << QString::fromStdU16String(file);
  }
  for (QString file : chosen) {
    // A name typed without an extension takes the filter's.
    if (save_ && QFileInfo(file).suffix().isEmpty() && !dialog.defaultSuffix().isEmpty())
      file += "." + dialog.defaultSuffix();
    files_.push_back(QFileInfo(file).absoluteFilePath().toStdU16String());
  }
  // Only a dialog for several files may return more than one path; others keep the first.
  if (!several_ && files_.size() > 1) files_.resize(1);
  return files_.empty() ? kCancel : kOK;
}

void OS_FileDialogBase::ChooseFiles(const std::vector<std::u16string>& paths) {
  QFileDialog* dialog = dialog_.data();
  if (!dialog || paths.empty()) return;
  chosen_ = paths;
  // done is protected in QFileDialog but public in QDialog, hence the cast; being virtual, it
  // still runs QFileDialog's version.
  static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

void OS_FileDialogBase::Cancel() {
  if (QFileDialog* dialog = dialog_.data()) dialog->reject();
}

}  // namespace yului::dialogs
