"""The Project panel's layout: its toolbar and the place of the search band.
Read by make-kelvra-resources."""

from kelvra_layouts import Float, layout, node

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
    return {"ShotListPanel": layout(root, "The Project panel: its toolbar and the search band's place.")}
