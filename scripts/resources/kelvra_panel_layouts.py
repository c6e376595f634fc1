"""The Project panel's layout: its toolbar and the place of the search band.
Read by make-kelvra-resources."""

from kelvra_layouts import Float, layout, node
from kelvra_monitor_layouts import BUTTON, HOT, SUBVIEW, TEXT

VIEW = "yului::ui::UI_LayoutView"
PICTURE = "yului::controls::UI_PictureButton"
CHECK = "yului::controls::UI_Checkbox"


def layouts():
    def picture(ident, left):
        return node(PICTURE, ident, (left, 2, 24, 20), showBorder=True, toggle=False)

    move_right = 1
    # The check box is wider than its text needs at 11 pixels in DejaVu Sans
    # (65 cut "Record Takes"); the toolbar grows with it.
    # The search band keeps its place at the right edge as the panel
    # widens; the toolbar stays at the left.
    root = node(VIEW, "ID_VIEW_SHOTLISTPANEL", (0, 0, 729.117, 468.633), autoLayout=False, children=[
        node(VIEW, "ID_LAYOUTVIEW_SEARCHFILTER", (468.117, 0, 261, 23.8555), className="SearchFilterViewDCC",
             autoLayout=False, autoLayoutHorizontal=True, constraints=move_right),
        node(VIEW, "ID_LAYOUTVIEW_TOOLBAR", (0, 0, 176, 24), autoLayout=False, children=[
            picture("ID_BUTTON_TIMESTAMP", -1),
            picture("ID_BUTTON_NEWSHOT", 27),
            picture("ID_BUTTON_NEWTAKE", 52),
            node(CHECK, "ID_CHECKBOX_RECORDTAKES", (80, 5, 95, 14), fontSize=Float(11), boxSize=Float(14),
                 value=0, wantsFocus=True,
                 text="$$$/ClipList/Toolbar/CheckboxRecordTakes=Record Takes"),
        ]),
    ])
    return {"ShotListPanel": layout(root, "The Project panel: its toolbar and the search band's place."),
            "MultiplePlaceholdersDialog": layout(break_out_scene(), "The Break Out Scene dialog.")}


BOS = "$$$/MultipleDuplicatePlaceholdersDlg/"


def break_out_scene():
    """Eight counts of placeholders, one per shot size, each a label and a
    whole number from 0 to 1000 (the dialog narrows it), and the buttons."""
    def count(ident, top, key):
        return [node(TEXT, ident + "_LABEL", (0, top, 200, 19), text=BOS + key, fontSize=Float(11)),
                node(HOT, ident, (252, top, 44, 19), minValue=Float(0), maxValue=Float(1000), increment=Float(1),
                     decimalPlaces=0, value=Float(1), fontSize=Float(11))]
    fields = [node(TEXT, None, (0, 0, 296, 19), fontSize=Float(11),
                   text=BOS + "SpecifiedDuplicates=Create duplicate placeholders in these shot sizes:")]
    for ident, top, key in (("ID_HOTXT_EXTREMECU", 20, "ExtremeCloseupDlg=ECU (Extreme Closeup)"),
                            ("ID_HOTXT_CU", 39, "CloseupDlg=CU (Closeup)"),
                            ("ID_HOTXT_MEDIUMCU", 58, "MediumCloseupDlg=MCU (Medium Closeup)"),
                            ("ID_HOTXT_MEDIUM", 79, "MediumDlg=MS (Medium Shot)"),
                            ("ID_HOTXT_MEDIUMWIDE", 98, "MediumWideDlg=MWS (Medium Wide Shot)"),
                            ("ID_HOTXT_WIDE", 117, "WideDlg=WS (Wide Shot)"),
                            ("ID_HOTXT_EXTREMEWIDE", 136, "ExtremeWideDlg=EWS (Extreme Wide Shot)"),
                            ("ID_HOTXT_UNSPECIFIED", 163, "UnspecifiedPlaceholdersDlg=Unspecified shot size (blank)")):
        fields += count(ident, top, key)
    buttons = [node(BUTTON, "ID_BTN_OK", (0, 0, 80, 19), text=BOS + "OK=OK", fontSize=Float(11)),
               node(BUTTON, "ID_BTN_CANCEL", (0, 27, 80, 19), text=BOS + "Cancel=Cancel", fontSize=Float(11)),
               node(BUTTON, "ID_BTN_RESET", (0, 64, 80, 19), text=BOS + "Reset=Reset", fontSize=Float(11))]
    # Wider than the counts need: the heading takes 296 at 11 pixels in
    # DejaVu Sans.
    return node(VIEW, "ID_VIEW_PLACEHOLDER_DLG", (0, 0, 420, 212), autoLayout=False, children=[
        node(SUBVIEW, None, (15, 12, 296, 182), children=fields),
        node(SUBVIEW, None, (323, 12, 81, 182), children=buttons),
    ])
