/*
 * Builds the splash and About dialogs on the shared about-dialog class and recolours some of their
 * text. Each text node is looked up by its id in the layout and checked before use, so a layout
 * without that node still gives a working dialog.
 */
#include "Source/UI/AppSplashDialog.h"

#include "Source/UI/WorkspaceAccess.h"
#include "yulcore/ClientInfo.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/sharedui/YULTextCrawl.h"
#include "yului/ui/CheckedNodeCast.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

AppSplashDialog::AppSplashDialog(yului::ui::UI_Node* parent)
    : YULAboutDlog(zul::utility::GetResourceManager(), "Splash", {120, 120}, "P_Splash_N", DialogSupplier(),
                   parent) {
  auto legal = yului::ui::CheckedNodeCast<yului::controls::UI_StaticText>(GetNodeForID(kLegalTextID));
  // Colour components run from 0 to 1, so the 8-bit values are divided by 255: 68 becomes about
  // 0.267. The float divisor matters, as integer division would give 0.
  if (legal) legal->SetCustomTextColor({68 / 255.0f, 98 / 255.0f, 124 / 255.0f, 1});
}

void ShowAboutBox(yului::ui::UI_Node* parent) {
  // The counted pointer keeps the dialog alive until RunModal has returned, then releases it.
  boost::intrusive_ptr<yului::sharedui::YULAboutDlog> about(new yului::sharedui::YULAboutDlog(
      zul::utility::GetResourceManager(), "About", {120, 100}, "kv_about_screen", DialogSupplier(), parent));
  const yului::ui::UI_Color black{0, 0, 0, 1};
  auto version =
      yului::ui::CheckedNodeCast<yului::controls::UI_StaticText>(about->GetNodeForID("VersionField"));
  auto label =
      yului::ui::CheckedNodeCast<yului::controls::UI_StaticText>(about->GetNodeForID("VersionLabelID"));
  if (version) {
    version->SetCustomTextColor(black);
    version->SetValue(u" 5.0.0." + yulcore::ToUTF16(std::to_string(yulcore::config::GetClientBuildNumber())));
  }
  if (label) label->SetCustomTextColor(black);
  if (auto crawl = dynamic_cast<yului::sharedui::YULTextCrawl*>(about->GetNodeForID("textCrawl").get()))
    crawl->SetCustomTextColor({32 / 255.0f, 44 / 255.0f, 58 / 255.0f, 1});
  about->RunModal();
}

}  // namespace kelvra::ui
