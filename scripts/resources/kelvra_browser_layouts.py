"""The Media Browser panel's layout."""

from kelvra_layouts import layout, node

VIEW = "yului::ui::UI_LayoutView"


def media_browser():
    view = node(VIEW, "ID_VIEW_MEDIABROWSER", (4, 4, 292, 312), className="MediaBrowserViewDCC",
                autoLayout=True, autoLayoutHorizontal=False, maintainMargins=True,
                scaleChildren=False, constraints=12, layoutChildren=True, visible=True, tooltip="")
    return node(VIEW, "ID_SUBVIEW_MEDIABROWSERPANEL", (0, 0, 300, 320), autoLayout=True,
                autoLayoutHorizontal=True, maintainMargins=True, scaleChildren=False, constraints=12,
                layoutChildren=True, visible=True, tooltip="", children=[view])


def layouts():
    return {
        "MediaBrowser": layout(media_browser(), "The Media Browser panel: folder tree and content list."),
    }
