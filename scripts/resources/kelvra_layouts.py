"""The built-in workspace layouts and the dialog layouts of the program, as
property archives (prop.map version 4). Read by make-kelvra-resources."""

from xml.sax.saxutils import escape


class Float(float):
    pass


def _value(v, indent):
    pad = "  " * indent
    if isinstance(v, bool):
        return pad + ("<true/>" if v else "<false/>")
    if isinstance(v, Float) or isinstance(v, float):
        return pad + "<float>%s</float>" % repr(float(v))
    if isinstance(v, int):
        return pad + '<int type="signed" size="32">%d</int>' % v
    if isinstance(v, str):
        return pad + "<string>%s</string>" % escape(v)
    if isinstance(v, list):
        inner = "\n".join(_value(x, indent + 1) for x in v)
        return pad + "<array>\n" + inner + "\n" + pad + "</array>"
    if isinstance(v, dict):
        return pad + "<prop.list>\n" + _pairs(v, indent + 1) + "\n" + pad + "</prop.list>"
    raise TypeError(v)


def _pairs(d, indent):
    pad = "  " * indent
    out = []
    for k, v in d.items():
        out.append(pad + "<prop.pair>")
        out.append(pad + "  <key>%s</key>" % escape(k))
        out.append(_value(v, indent + 1))
        out.append(pad + "</prop.pair>")
    return "\n".join(out)


def archive(top, comment):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!-- %s Written by scripts/resources/make-kelvra-resources. -->\n'
            '<prop.map version="4">\n%s\n</prop.map>\n' % (comment, _pairs(top, 1)))


# --- workspaces

def _rect(left, top, width, height):
    return {"left": Float(left), "top": Float(top), "width": Float(width), "height": Float(height)}


def _workspace(frames):
    top = {"version": 1, "focusedFrame": 0, "maximizedFrame": -1}
    fl = {"count": len(frames)}
    for i, (rect, tabs) in enumerate(frames):
        f = _rect(*rect)
        f["active"] = 0
        t = {"count": len(tabs)}
        for j, key in enumerate(tabs):
            # A tab is its panel kind, or the kind with the panel's state.
            if isinstance(key, tuple):
                t["tab-%d" % j] = {"type": key[0], "state": key[1]}
            else:
                t["tab-%d" % j] = {"type": key}
        f["tabs"] = t
        fl["frame-%d" % i] = f
    top["frames"] = fl
    return top


DM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/"
PROJECT = "http://ns.kelvra.org/xmp/1.0/KelvraPrivateProjectMetaData/"


def _project_columns():
    """The Project panel's columns in the built-in workspaces: shot name,
    scene, take, good, duration and file name, sorted by shot name."""
    columns = [(DM, "shotName", False, 150), (DM, "scene", False, 80), (DM, "takeNumber", False, 60),
               (DM, "good", False, 50), (PROJECT, "duration", True, 100), (PROJECT, "file_name", True, 150)]
    infos = {}
    for n, (ns, name, internal, width) in enumerate(columns, 1):
        infos["ColumnInfo_%d" % n] = {
            "ColumnInfo_ID": n, "ColumnInfo_Width": Float(width), "ColumnInfoPath_Internal": internal,
            "ColumnInfoPath_Namespace": ns, "ColumnInfoPath_Description": name,
            "ColumnInfoPath_EntryName": name, "ColumnInfoPath_ParentId": ns}
    return {"ColumnProps": {"SortColumnID": 1, "SortDirection": True,
                            "ColumnIdList": list(range(1, len(columns) + 1)), "ColumnInfoList": infos}}


def workspaces():
    project = ("Kelvra_ClipList", _project_columns())
    return {
        "WorkspaceProd": archive(_workspace([
            ((0, 0, 0.5, 0.62), ["Kelvra_FieldMonitor"]),
            ((0.5, 0, 0.08, 0.62), ["Kelvra_LevelMeters"]),
            ((0.58, 0, 0.42, 0.62), ["Kelvra_WaveformMonitor"]),
            ((0, 0.62, 0.6, 0.38), [project]),
            ((0.6, 0.62, 0.4, 0.38), ["Kelvra_MetadataEditor"]),
        ]), "Built-in workspace Production: field monitor, audio meters, waveform monitor, project and "
            "metadata."),
        "WorkspacePreProd": archive(_workspace([
            ((0, 0, 0.6, 1), [project]),
            ((0.6, 0, 0.4, 0.5), ["Kelvra_MetadataEditor"]),
            ((0.6, 0.5, 0.4, 0.5), ["Kelvra_MediaBrowser"]),
        ]), "Built-in workspace Pre Production: project, metadata and media browser."),
        "WorkspaceCalib": archive(_workspace([
            ((0, 0, 0.62, 0.6), ["Kelvra_FieldMonitor"]),
            ((0.62, 0, 0.38, 0.6), ["Kelvra_Aimwell"]),
            ((0, 0.6, 0.34, 0.4), ["Kelvra_WaveformMonitor"]),
            ((0.34, 0.6, 0.33, 0.4), ["Kelvra_VectorScope"]),
            ((0.67, 0.6, 0.33, 0.4), ["Kelvra_Histogram"]),
        ]), "Built-in workspace Calibration: field monitor, camera setup assistant and the three scopes."),
        "WorkspaceFullScreen": archive(_workspace([
            ((0, 0, 1, 1), ["Kelvra_FieldMonitor"]),
        ]), "Built-in workspace Full Screen: the field monitor alone."),
    }


# --- dialog layouts

def node(adapter, ident=None, bounds=None, children=(), className=None, **settings):
    section = {}
    if ident:
        section["id"] = ident
    if bounds:
        section["bounds"] = _rect(*bounds)
    for k, v in settings.items():
        section[k] = v
    n = {"adapter": adapter}
    if className:
        n["className"] = className
    n["sections"] = {"count": 1, "section-0": section}
    if children:
        c = {"count": len(children)}
        for i, child in enumerate(children):
            c["child-%d" % i] = child
        n["children"] = c
    return n


def layout(root, comment):
    return archive({"UINodeArchive": 1, "root": root}, comment)


TEXT = "yului::controls::UI_StaticText"
BUTTON = "yului::controls::UI_TextButton"
POPUP = "yului::controls::UI_Popup"
VIEW = "yului::ui::UI_LayoutView"
SCROLL = "yului::controls::UI_ScrollView"
SUBVIEW = "yului::ui::UI_SubView"

SC = "$$$/zul/sharedui/ShortcutDialog/xml/"
LC = "$$$/LocateClipDlg/"
CHECK = "yului::controls::UI_Checkbox"


def dialogs():
    splash = node(VIEW, "ID_VIEW_SPLASH", (0, 0, 320, 98), autoLayout=False, children=[
        node(TEXT, "VersionField", (0, 0, 300, 16), text="", fontSize=Float(11)),
        node(TEXT, "ID_TEXT_LEGAL", (0, 24, 316, 70), multiLine=True, fontSize=Float(10),
             text="$$$/Splash/LegalText=\u00a9 Vostrel. All rights reserved. Vostrel and Kelvra are "
                  "trademarks of Vostrel."),
    ])
    about = node(VIEW, "ID_VIEW_ABOUT", (0, 0, 520, 315), autoLayout=False, children=[
        node(TEXT, "VersionLabelID", (0, 0, 56, 16), text="$$$/SplashXML/Version=Version:"),
        node(TEXT, "VersionField", (58, 0, 300, 16), text=""),
        node("yului::sharedui::YULTextCrawl", "textCrawl", (0, 40, 400, 230), fontSize=Float(11),
             text="$$$/AboutCredits=Vostrel Kelvra^n^nEngineering^nThe Kelvra team^n^n"
                  "Thanks to the crews who shot with it.^n^n\u00a9 Vostrel. All rights reserved."),
    ])
    user_messages = node(VIEW, "ID_VIEW_USERMSGS", (0, 0, 368, 180), autoLayout=False, children=[
        node(TEXT, "ID_STATIC_MESSAGE_LABEL", (16, 16, 52, 19), text="$$$/UserMessagesDlg/MessageLabel=Message:"),
        node(POPUP, "ID_POPUP_MESSAGE", (73, 16, 80, 19)),
        node(TEXT, "ID_TEXT_MESSAGE", (16, 50, 335, 67), multiLine=True, text=""),
        node(BUTTON, "ID_BTN_OK", (271, 146, 80, 19), text="$$$/UserMessagesDlg/OKBtn=OK"),
    ])
    shortcuts = node(VIEW, "ID_VIEW_SHORTCUTS", (0, 0, 512, 391.29), autoLayout=False, children=[
        node(TEXT, "ID_STATIC_SET", (12, 12, 30, 19), text=SC + "Set=Set:"),
        node(POPUP, "SetPopup", (44, 12, 258, 19),
             tooltip="$$$/ShortcutDialog/xml/SetPopupTooltip=Select the current keyboard shortcut set"),
        node(BUTTON, "SaveAsButton", (310, 12, 92, 19), text=SC + "SaveAs=Save As...",
             tooltip=SC + "SaveAsTooltip=Save the current shortcut set under a new name"),
        node(BUTTON, "DeleteButton", (410, 12, 90, 19), text=SC + "Delete=Delete",
             tooltip=SC + "DeleteTooltip=Delete the current keyboard shortcut set"),
        node("zul::UIMultiTreeList", "TreeListView", (12, 42, 488, 236)),
        node(TEXT, "ID_STATIC_SHORTCUTS", (12, 290, 148, 19), text=SC + "Shortcuts=Shortcuts for command:"),
        node(POPUP, "ShortcutPopup", (164, 290, 238, 19),
             tooltip=SC + "ShortcutPopupTooltip=Select the current keyboard shortcut"),
        node(BUTTON, "ClearButton", (410, 290, 90, 19), text=SC + "Remove=Remove",
             tooltip=SC + "RemoveShortcutTooltip=Remove the currently selected keyboard shortcut"),
        node(TEXT, "ID_STATIC_PRESS", (12, 318, 148, 19), text=SC + "PressShortcut=Press shortcut:"),
        node("zul::ShortcutField", "ShortcutField", (164, 318, 238, 19),
             tooltip=SC + "ShortcutFieldTooltip=Shortcuts entered here can be assigned to the currently "
                          "selected command"),
        node(BUTTON, "AssignButton", (410, 318, 90, 19), text=SC + "Assign=Assign",
             tooltip=SC + "AssignShortcutTooltip=Assign the current keyboard shortcut to a command"),
        node(BUTTON, "OkButton", (322, 360, 86, 19), text=SC + "OK=OK"),
        node(BUTTON, "CancelButton", (414, 360, 86, 19), text=SC + "Cancel=Cancel"),
    ])
    # Skip, Offline, Browse... and Cancel along the bottom, right-aligned;
    # the two "all" buttons stay hidden (the check box stands for them).
    locate = node(VIEW, "ID_VIEW_LOCATEFILE", (0, 0, 488, 173), autoLayout=False, children=[
        node(TEXT, "ID_TEXT_MESSAGE", (16, 16, 456, 19),
             text=LC + "MissingFileText=What would you like to do with the following missing file?"),
        node(TEXT, "ID_TEXT_MISSING_FILENAME", (32, 44, 440, 38), multiLine=True, text=""),
        node(CHECK, "ID_CHECK_APPLY_TO_ALL", (16, 96, 456, 19),
             text=LC + "ApplyAll=Apply this action to all remaining missing files"),
        node(BUTTON, "ID_BTN_SKIP_ALL", (16, 136, 80, 22), text=LC + "SkipAllBtn=Skip All", visible=False),
        node(BUTTON, "ID_BTN_OFFLINE_ALL", (16, 136, 80, 22), text=LC + "OfflineAllBtn=Offline All",
             visible=False),
        node(BUTTON, "ID_BTN_SKIP", (104, 136, 86, 22), text=LC + "SkipBtn=Skip"),
        node(BUTTON, "ID_BTN_OFFLINE", (198, 136, 86, 22), text=LC + "OfflineBtn=Offline"),
        node(BUTTON, "ID_BTN_BROWSE", (292, 136, 86, 22), text=LC + "BrowseBtn=Browse..."),
        node(BUTTON, "ID_BTN_CANCEL", (386, 136, 86, 22), text=LC + "CancelBtn=Cancel"),
    ])
    # Asked before a screenplay's metadata overwrites a recorded clip's.
    sw = "$$$/ScriptImportWarningDlg/"
    script_warning = node(VIEW, "ID_VIEW_LOCATEFILE", (0, 0, 488, 173), autoLayout=False, children=[
        node(TEXT, "ID_TEXT_MESSAGE", (16, 16, 456, 44), multiLine=True, fontSize=Float(11),
             text=sw + "WarningMsg=Updating the script metadata will overwrite metadata in this recorded clip."),
        node(TEXT, "ID_TEXT_RECORDED_CLIPNAME", (16, 70, 456, 19), fontSize=Float(11), text="SomeFilename.avi"),
        node(BUTTON, "ID_BTN_SKIP_CLIP", (308, 102, 80, 19), text=sw + "SkipBtn=Skip"),
        node(BUTTON, "ID_BTN_UPDATE_DATA", (392, 102, 80, 19), text=sw + "UpdateBtn=OK"),
        node(CHECK, "ID_CHECK_APPLY_TO_ALL", (16, 146, 359, 14), fontSize=Float(11), boxSize=Float(14),
             text=sw + "ApplyAll=Apply this action to all recorded clips"),
    ])
    # Asked before an exported schema replaces one of the same namespace in
    # an existing definition file.
    sc = "$$$/SchemaImportWarningDlg/"
    schema_warning = node(VIEW, "ID_VIEW_REPLACE_SCHEMA", (0, 0, 488, 173), autoLayout=False, children=[
        node(TEXT, "ID_TEXT_MESSAGE", (16, 16, 456, 44), multiLine=True, fontSize=Float(11),
             text=sc + "WarningMsg=This action will replace an existing schema."),
        node(TEXT, "ID_TEXT_SCHEMA_NAME", (16, 70, 456, 19), fontSize=Float(11), text="Schema_Name"),
        node(BUTTON, "ID_BTN_SKIP_CLIP", (308, 102, 80, 19), text=sc + "SkipBtn=Cancel"),
        node(BUTTON, "ID_BTN_UPDATE_DATA", (392, 102, 80, 19), text=sc + "ReplaceBtn=OK"),
        node(CHECK, "ID_CHECK_APPLY_TO_ALL", (16, 146, 359, 14), fontSize=Float(11), boxSize=Float(14),
             text=sc + "ApplyAll=Apply this action to all schemas."),
    ])
    # The Field Monitor: the picture's placeholder above, the time codes and
    # transport, the audio peak strip, the monitor and record controls and
    # the status line below it. Class names ending in "DCC" are the panel's
    # own views.
    grow, move_right, move_down = 4 | 8, 1, 2
    field_monitor = node(VIEW, "ID_VIEW_FIELDMONITOR", (0, 0, 720, 560), autoLayout=False, children=[
        node(SCROLL, "ID_SCROLLVIEW_VIDEO", (0, 0, 720, 412), className="VideoScrollViewDCC", constraints=grow),
        node(SUBVIEW, "ID_LAYOUTVIEW_TIMECODE_CURRENT", (8, 418, 110, 24), className="TimeCodeCurrentViewDCC",
             constraints=move_down, tooltip="$$$/FieldMonitor/CurrentTimeTooltip=Current Time"),
        node(SUBVIEW, "ID_LAYOUTVIEW_TRANSPORT_CTRLS", (124, 418, 472, 24), className="TransportControlsViewDCC",
             constraints=move_down | 4),
        node(SUBVIEW, "ID_LAYOUTVIEW_TIMECODE_DURATION", (602, 418, 110, 24), className="TimeCodeDurationViewDCC",
             constraints=move_down | move_right, tooltip="$$$/FieldMonitor/DurationTooltip=Duration"),
        node(SCROLL, "ID_SCROLLVIEW_WAVEFORM", (8, 450, 704, 44), className="WavefromViewDCC",
             constraints=move_down | 4),
        node(SUBVIEW, "ID_LAYOUTVIEW_MONITORCTRLS", (8, 502, 450, 24), className="MonitorCtrlsViewDCC",
             constraints=move_down),
        node(SUBVIEW, "ID_LAYOUTVIEW_RECORDCTRLS", (602, 502, 110, 24), className="RecordControlsViewDCC",
             constraints=move_down | move_right),
        node(SUBVIEW, "ID_LAYOUTVIEW_USER_NOTIFCATIONS", (6, 536, 708, 16), className="UserNotificationsViewDCC",
             constraints=move_down | 4,
             tooltip="$$$/FieldMonitorUser/NotificationTooltip=Status Display"),
    ])
    return {
        "FieldMonitor": layout(field_monitor, "The Field Monitor panel."),
        "Splash": layout(splash, "The splash screen's fields, placed over its picture."),
        "About": layout(about, "The About box's fields, placed over its picture."),
        "UserMessages": layout(user_messages, "The Localization Testing dialog."),
        "ShortcutDialog": layout(shortcuts, "The Edit Keyboard Shortcuts dialog."),
        "LocateClipDialog": layout(locate, "The Locate Missing Clips dialog."),
        "ScriptImportWarningDialog": layout(script_warning, "The Script Import Warning dialog."),
        "SchemaImportExportWarningDialog": layout(schema_warning, "The schema overwrite dialog."),
    }
