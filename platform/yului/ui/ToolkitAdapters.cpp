// The adapters of the toolkit's own node classes: the names layouts use in
// "adapter" and the settings each class reads.
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_HotTextTimecode.h"
#include "yului/controls/UI_LevelMeterView.h"
#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_ScrollView.h"
#include "yului/controls/UI_SearchBox.h"
#include "yului/controls/UI_SectionView.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_SplitterView.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/sharedui/YULTextCrawl.h"
#include "yului/ui/UI_Container.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeAdapterBase.h"
#include "yului/ui/UI_SubWindowView.h"

namespace yului::ui {

namespace {

using namespace controls;

// Root of the adapter chain: it has no base, and the other adapters here reach it through their
// second argument. The constants are constructed in order of declaration, so an adapter has to
// stand below the one whose address it takes. A setting that is missing or of the wrong kind comes
// back as an empty optional. Its setter is then skipped and the node keeps what it had; a wrong
// kind also records an error in the section.
const UI_NodeAdapter<UI_Node> nodeAdapter("yului::ui::UI_Node", nullptr, [](UI_Node& n, UI_LayoutSection& s) {
  // Read as a plain string, not localised, because UI_ArchivedDialog::GetNodeForID looks nodes up
  // by the exact id.
  if (auto id = s.GetString("id")) n.SetID(*id);
  // The array 10, 20, 100, 24 puts the node at x 10, y 20 with width 100 and height 24. A negative
  // size is refused by GetRect, so the old rectangle stays.
  if (auto bounds = s.GetRect("bounds")) n.UI_SetLocalRectF(*bounds);
  // GetInt gives 64 bits and the cast keeps the low 32, so -1 in a layout sets all the constraint
  // bits.
  if (auto constraints = s.GetInt("constraints")) n.SetConstraints(static_cast<std::uint32_t>(*constraints));
  // The condition tests whether the key is there, not its value: "visible" false still enters the
  // branch and hides the node. The other flags in these adapters work the same way.
  if (auto visible = s.GetBool("visible")) n.UI_Show(*visible);
  // Layouts state the positive and the node takes the negative, hence the inversion: "enabled"
  // false calls UI_SetDisabled(true).
  if (auto enabled = s.GetBool("enabled")) n.UI_SetDisabled(!*enabled);
  // GetText passes the string through the localizer, unlike the id above.
  if (auto tip = s.GetText("tooltip")) n.UI_SetToolTip(*tip);
  if (auto wants = s.GetBool("wantsFocus")) n.SetWantsKeyboardFocus(*wants);
});

// A null function means that the class adds a name and a place in the chain but no settings of its
// own.
const UI_NodeAdapter<UI_Container> containerAdapter("yului::ui::UI_Container", &nodeAdapter, nullptr);
// The common base for views that are not controls: layout views, sub windows, scroll views and
// trees point here, so "text" and "fontSize" are not part of their chain.
const UI_NodeAdapter<UI_SubView> subViewAdapter("yului::ui::UI_SubView", &containerAdapter, nullptr);

// These flags steer how UI_LayoutView::UI_SizeChanged treats the children when the view is
// resized.
const UI_NodeAdapter<UI_LayoutView> layoutViewAdapter("yului::ui::UI_LayoutView", &subViewAdapter,
                                                      [](UI_LayoutView& v, UI_LayoutSection& s) {
                                                        // Without auto layout a resize goes to the UI_Node
                                                        // handling, and the direction, margin and scale
                                                        // flags below have no effect.
                                                        if (auto on = s.GetBool("autoLayout"))
                                                          v.SetAutoLayout(*on);
                                                        // True makes the width the direction of the layout,
                                                        // false the height.
                                                        if (auto on = s.GetBool("autoLayoutHorizontal"))
                                                          v.SetAutoLayoutHorizontal(*on);
                                                        // Applies across the layout direction: in a
                                                        // horizontal view that grows 10 higher, a child's
                                                        // height grows by 10 as well.
                                                        if (auto on = s.GetBool("maintainMargins"))
                                                          v.SetMaintainMargins(*on);
                                                        // Applies along the layout direction: positions are
                                                        // scaled there in either case, and this flag adds
                                                        // the children's sizes.
                                                        if (auto on = s.GetBool("scaleChildren"))
                                                          v.SetScaleChildren(*on);
                                                        // False makes UI_SizeChanged return before it
                                                        // touches the children, whatever the four flags
                                                        // above say.
                                                        if (auto on = s.GetBool("layoutChildren"))
                                                          v.SetLayoutChildren(*on);
                                                      });

// Builds on the sub view and not on the layout view, so the auto layout flags are not read for
// this class.
const UI_NodeAdapter<UI_SubWindowView> subWindowAdapter("yului::ui::UI_SubWindowView", &subViewAdapter,
                                                        nullptr);

// Holds what the control classes share, so that the adapters below list just their own extras.
const UI_NodeAdapter<UI_ControlView> controlAdapter(
    "yului::controls::UI_ControlView", &nodeAdapter,
    [](UI_ControlView& c, UI_LayoutSection& s) {
      // Property numbers arrive as doubles while the control takes a float, hence the cast here
      // and in similar settings below.
      if (auto size = s.GetNumber("fontSize")) c.SetTextSize(static_cast<float>(*size));
      // The text is localised on reading, so a layout can hold a localizable string instead of the
      // final wording.
      if (auto text = s.GetText("text")) c.SetText(*text);
    },
    false);

// A link without settings between the plain controls and those for entering values: text edits,
// sliders and hot text hang below it. Buttons, check boxes and popups go straight to
// controlAdapter.
const UI_NodeAdapter<UI_InteractiveControlView> interactiveAdapter(
    "yului::controls::UI_InteractiveControlView", &controlAdapter, nullptr, false);

// The wording and font size come from controlAdapter; this part adds how the text is placed and
// coloured.
const UI_NodeAdapter<UI_StaticText> staticTextAdapter("yului::controls::UI_StaticText", &controlAdapter,
                                                      [](UI_StaticText& t, UI_LayoutSection& s) {
                                                        // GetInt takes integer values alone, so 1.0 is
                                                        // recorded as an error instead of being rounded.
                                                        if (auto a = s.GetInt("alignment"))
                                                          t.SetAlignment(static_cast<int>(*a));
                                                        if (auto a = s.GetInt("truncation"))
                                                          t.SetTruncation(static_cast<int>(*a));
                                                        // A colour number, not colour components. A string
                                                        // here records an error and leaves the colour as it
                                                        // was.
                                                        if (auto c = s.GetInt("color"))
                                                          t.SetColorID(static_cast<int>(*c));
                                                        if (auto on = s.GetBool("multiLine"))
                                                          t.SetMultiLine(*on);
                                                      });

// The crawling credits of about boxes.
const UI_NodeAdapter<sharedui::YULTextCrawl> textCrawlAdapter("yului::sharedui::YULTextCrawl",
                                                              &controlAdapter, nullptr);

// The caption is not read here, since "text" belongs to controlAdapter.
const UI_NodeAdapter<UI_TextButton> textButtonAdapter("yului::controls::UI_TextButton", &controlAdapter,
                                                      [](UI_TextButton& b, UI_LayoutSection& s) {
                                                        if (auto r = s.GetNumber("cornerRadius"))
                                                          b.SetCornerRadius(static_cast<float>(*r));
                                                      });

const UI_NodeAdapter<UI_PictureButton> pictureButtonAdapter("yului::controls::UI_PictureButton",
                                                            &controlAdapter,
                                                            [](UI_PictureButton& b, UI_LayoutSection& s) {
                                                              if (auto on = s.GetBool("showBorder"))
                                                                b.SetShowBorder(*on);
                                                              // The layout chooses whether the button is a toggle;
                                                              // its state is not among the settings read here.
                                                              if (auto on = s.GetBool("toggle"))
                                                                b.SetToggle(*on);
                                                            });

const UI_NodeAdapter<UI_Checkbox> checkboxAdapter("yului::controls::UI_Checkbox", &controlAdapter,
                                                  [](UI_Checkbox& c, UI_LayoutSection& s) {
                                                    // The value is a number and anything other than 0
                                                    // checks the box: 1 and 0.5 both turn it on, 0 turns
                                                    // it off.
                                                    if (auto v = s.GetNumber("value")) c.SetValue(*v != 0);
                                                  });

const UI_NodeAdapter<UI_RadioButton> radioButtonAdapter("yului::controls::UI_RadioButton", &controlAdapter,
                                                        [](UI_RadioButton& r, UI_LayoutSection& s) {
                                                          // Same rule as for the check box: 0 clears the
                                                          // button and other numbers select it.
                                                          if (auto v = s.GetNumber("value"))
                                                            r.SetValue(*v != 0);
                                                        });

// The group reads nothing about its buttons; those are described by radioButtonAdapter.
const UI_NodeAdapter<UI_RadioGroup> radioGroupAdapter("yului::controls::UI_RadioGroup", &controlAdapter,
                                                      nullptr);

const UI_NodeAdapter<UI_Popup> popupAdapter("yului::controls::UI_Popup", &controlAdapter,
                                            [](UI_Popup& p, UI_LayoutSection& s) {
                                              // The items go in before the value, so that SetValue
                                              // runs when the popup already has its entries. A
                                              // single entry that is not a text makes GetTextArray
                                              // give nothing, and the popup keeps its old items.
                                              if (auto items = s.GetTextArray("popupItems"))
                                                p.SetItems(*items);
                                              if (auto v = s.GetInt("value"))
                                                p.SetValue(static_cast<int>(*v));
                                              // Comes after SetValue, so the flag from the layout
                                              // is not yet in force while the initial value is
                                              // set.
                                              if (auto on = s.GetBool("alwaysNotify")) p.SetAlwaysNotify(*on);
                                              if (auto r = s.GetNumber("cornerRadius"))
                                                p.SetCornerRadius(static_cast<float>(*r));
                                            });

// Hangs below interactiveAdapter, which leads on to controlAdapter for "text" and "fontSize". The
// placeholder is a setting apart from that text and is localised like it.
const UI_NodeAdapter<UI_TextEdit> textEditAdapter("yului::controls::UI_TextEdit", &interactiveAdapter,
                                                  [](UI_TextEdit& e, UI_LayoutSection& s) {
                                                    if (auto text = s.GetText("placeholder"))
                                                      e.SetPlaceholder(*text);
                                                    // The 64-bit integer is narrowed to int, so the
                                                    // layout has to stay within the range of int.
                                                    if (auto n = s.GetInt("maxLength"))
                                                      e.SetMaxLength(static_cast<int>(*n));
                                                  });
const UI_NodeAdapter<UI_TextEdit_S> textEditSAdapter("yului::controls::UI_TextEdit_S", &textEditAdapter,
                                                     nullptr);
// The longest chain here: search box, UI_TextEdit_S, text edit, interactive control, control,
// node. That is how "placeholder" and "maxLength" belong to a search box without code of its own.
const UI_NodeAdapter<UI_SearchBox> searchBoxAdapter("yului::controls::UI_SearchBox", &textEditSAdapter,
                                                    nullptr);

// Shared by the slider and the numeric hot text. As a template it needs no common base class, just
// these four setters taking a double. A key that is missing leaves that part of the range at the
// control's own default.
template <class T>
void ApplyRange(T& c, UI_LayoutSection& s) {
  // The limits are set before the value. With minValue 0, maxValue 200 and value 150,
  // SetValue(150) runs when 200 is already the upper limit; in the reverse order it would meet the
  // control's previous range.
  if (auto v = s.GetNumber("minValue")) c.SetMinValue(*v);
  if (auto v = s.GetNumber("maxValue")) c.SetMaxValue(*v);
  if (auto v = s.GetNumber("increment")) c.SetIncrement(*v);
  // Stays last, after the limits and the step.
  if (auto v = s.GetNumber("value")) c.SetValue(*v);
}

// The slider has no settings beyond the range, so the function just forwards to ApplyRange.
const UI_NodeAdapter<UI_Slider> sliderAdapter("yului::controls::UI_Slider", &interactiveAdapter,
                                              [](UI_Slider& c, UI_LayoutSection& s) { ApplyRange(c, s); });

const UI_NodeAdapter<UI_HotTextNumber> hotTextAdapter("yului::controls::UI_HotTextNumber",
                                                      &interactiveAdapter,
                                                      [](UI_HotTextNumber& c, UI_LayoutSection& s) {
                                                        // The decimal places are set before ApplyRange, so
                                                        // the initial value arrives when the display
                                                        // precision is already known.
                                                        if (auto d = s.GetInt("decimalPlaces"))
                                                          c.SetDecimalPlaces(static_cast<int>(*d));
                                                        // Separate from "increment", which ApplyRange reads:
                                                        // a layout may give either one without the other.
                                                        if (auto v = s.GetNumber("shiftIncrement"))
                                                          c.SetShiftModifierIncrement(*v);
                                                        // Called last because it sets the value, which
                                                        // should find the settings above in place.
                                                        ApplyRange(c, s);
                                                      });

// Builds on hotTextAdapter, so the range, decimal places and increments stay part of its settings
// and just the frame rate is added.
const UI_NodeAdapter<UI_HotTextTimecode> hotTimecodeAdapter(
    "yului::controls::UI_HotTextTimecode", &hotTextAdapter, [](UI_HotTextTimecode& c, UI_LayoutSection& s) {
      if (auto fps = s.GetNumber("frameRate")) {
        // Accepts rates above 0 up to and including 1000: 29.97 and 1000 pass, while 0, -25 and
        // 1000.5 record an error. The control keeps its previous rate then, and the builder stops
        // with the message.
        if (*fps <= 0 || *fps > 1000)
          s.Fail("\"frameRate\" is out of range");
        else
          c.SetFrameRate(yulmediatypes::FrameRate(*fps));
      }
    });

// Uses controlAdapter and not ApplyRange: a meter takes a lower limit but no upper limit, step or
// value from the layout.
const UI_NodeAdapter<UI_LevelMeterView> levelMeterAdapter("yului::controls::UI_LevelMeterView",
                                                          &controlAdapter,
                                                          [](UI_LevelMeterView& m, UI_LayoutSection& s) {
                                                            // The same key as for sliders, but here it is the
                                                            // bottom of the scale in decibels.
                                                            if (auto db = s.GetNumber("minValue"))
                                                              m.SetMinDBValue(static_cast<float>(*db));
                                                            // One AddMeter call carries the whole channel count,
                                                            // with an empty name. Without the key no meter is
                                                            // added here.
                                                            if (auto n = s.GetInt("channels"))
                                                              m.AddMeter(static_cast<int>(*n), 1, u"");
                                                          });

const UI_NodeAdapter<UI_ScrollView> scrollViewAdapter("yului::controls::UI_ScrollView", &subViewAdapter,
                                                      [](UI_ScrollView& v, UI_LayoutSection& s) {
                                                        // Independent of "bounds", so the content can be
                                                        // larger than the view: bounds of 200 by 100 may go
                                                        // with contentBounds of 200 by 400.
                                                        if (auto r = s.GetRect("contentBounds"))
                                                          v.SetContentRect(*r);
                                                      });

const UI_NodeAdapter<UI_OutlineBox> outlineBoxAdapter("yului::controls::UI_OutlineBox", &controlAdapter,
                                                      [](UI_OutlineBox& b, UI_LayoutSection& s) {
                                                        if (auto on = s.GetBool("paintBackground"))
                                                          b.SetPaintBackground(*on);
                                                        // Read by GetRect like "bounds", so it takes a list
                                                        // or an array, and a negative size leaves the clip
                                                        // rectangle unchanged.
                                                        if (auto r = s.GetRect("clipBounds"))
                                                          b.SetClipRect(*r);
                                                        if (auto r = s.GetNumber("cornerRadius"))
                                                          b.SetCornerRadius(static_cast<float>(*r));
                                                      });

const UI_NodeAdapter<UI_SectionView> sectionViewAdapter("yului::controls::UI_SectionView", &controlAdapter,
                                                        [](UI_SectionView& v, UI_LayoutSection& s) {
                                                          // Applied before "opened", so the section is opened
                                                          // or closed with the layout's header height already
                                                          // set.
                                                          if (auto h = s.GetNumber("headerHeight"))
                                                            v.SetHeaderHeight(static_cast<float>(*h));
                                                          if (auto on = s.GetBool("opened")) v.SetOpened(*on);
                                                          // Concerns the user's own toggling; the initial
                                                          // state comes from "opened" above.
                                                          if (auto on = s.GetBool("userCanToggle"))
                                                            v.SetUserCanToggle(*on);
                                                          if (auto on = s.GetBool("showBorder"))
                                                            v.SetShowBorder(*on);
                                                        });

const UI_NodeAdapter<UI_SplitterView> splitterAdapter("yului::controls::UI_SplitterView", &controlAdapter,
                                                      [](UI_SplitterView& v, UI_LayoutSection& s) {
                                                        // The direction is set before the split value, so
                                                        // the value is applied to the final orientation.
                                                        if (auto d = s.GetInt("direction"))
                                                          v.SetDirection(static_cast<int>(*d));
                                                        if (auto split = s.GetNumber("value"))
                                                          v.SetSplitValue(*split);
                                                      });

const UI_NodeAdapter<UI_MultiColumnTree> treeAdapter("yului::controls::UI_MultiColumnTree", &subViewAdapter,
                                                     [](UI_MultiColumnTree& t, UI_LayoutSection& s) {
                                                       // The tree hangs below subViewAdapter, so a font
                                                       // size from the layout is not read for it; the row
                                                       // height is set here directly.
                                                       if (auto h = s.GetNumber("rowHeight"))
                                                         t.SetRowHeight(static_cast<float>(*h));
                                                       // Captions arrive localised and are appended in
                                                       // array order, after columns the header row may
                                                       // already have. One entry that is not a text drops
                                                       // the whole array, so a half-filled header does not
                                                       // occur.
                                                       if (auto captions = s.GetTextArray("columns"))
                                                         for (const std::u16string& caption : *captions)
                                                           t.GetHeaderRow()->AppendColumn(caption);
                                                     });

}  // namespace

}  // namespace yului::ui
