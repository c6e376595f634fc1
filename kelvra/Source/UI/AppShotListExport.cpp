// The shot list: the Project panel's rows written as a CSV file that a
// spreadsheet opens for printing.
#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/WorkspaceAccess.h"
#include "model/Localize.h"
#include "model/PrintExporter.h"
#include "yului/dialogs/OS_FileSaveAsDialog.h"

namespace kelvra::ui {

// Returns an empty string when the user leaves the dialog without confirming; ExportShotListAsCSV
// takes that as its sign to stop. The project's base name is the suggested file name.
std::u16string App::AskCSVFileName() {
  yului::dialogs::OS_FileSaveAsDialog dialog(
      MainWindowNode(),
      {{Localize("$$$/App/Project/ExportCSVFileTypeFilterString/Description=Comma-Separated Values (*.csv)"),
        u"csv", u"csv"}},
      0, GetProjectBaseName());
  if (dialog.RunModal() != yului::dialogs::OS_FileDialogBase::kOK) return {};
  return dialog.GetFile();
}

void App::ExportShotListAsCSV(bool selectedOnly) {
  const std::u16string path = AskCSVFileName();
  // A cancelled dialog ends the export silently: no file is written and neither message appears.
  if (path.empty() || !HasProjectPanel()) return;
  PrintExporter::Rows rows;
  services_->GetExportRows(rows, selectedOnly);
  PrintExporter exporter;
  // The rows are moved into the exporter, so `rows` must not be read afterwards. A result of zero
  // or more counts as success, and a negative one leads to the alert below.
  if (exporter.WriteCSV(path, std::move(rows)) >= 0) {
    CUserNotification::Get()->PostMessage(
        Localize("$$$/App/UserMessages/ExportProjectAsCSV/ExportSucceeded=Export as CSV file succeeded"), 5.0,
        CUserNotification::kOrdinary, 0, true);
    CUserNotification::Get()->QueueClear();
    return;
  }
  ShowStopAlert(
      Localize("$$$/App/UserMessages/ExportProjectAsCSV/ExportFailedMsgTitle=Export Failed"),
      Localize("$$$/App/UserMessages/ExportProjectAsCSV/ExportFailedMsgText=Exporting your selected "
               "clips as a CSV file failed for an unknown reason."));
}

}  // namespace kelvra::ui
