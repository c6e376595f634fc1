"""The layouts of the field monitor's dialogs (Zebra Settings, Monitor
Settings, HDV Live Monitoring), of the scope panels and their settings bar and
of the camera setup assistant. Read by make-kelvra-resources."""

from kelvra_layouts import Float, layout, node

VIEW = "yului::ui::UI_LayoutView"
SUBVIEW = "yului::ui::UI_SubView"
TEXT = "yului::controls::UI_StaticText"
BUTTON = "yului::controls::UI_TextButton"
POPUP = "yului::controls::UI_Popup"
HOT = "yului::controls::UI_HotTextNumber"
CHECK = "yului::controls::UI_Checkbox"
RADIO = "yului::controls::UI_RadioButton"
RADIOGROUP = "yului::controls::UI_RadioGroup"
OUTLINE = "yului::controls::UI_OutlineBox"
SLIDER = "yului::controls::UI_Slider"
PICTURE = "yului::controls::UI_PictureButton"

GROW_WIDTH = 4


def hot(ident, bounds, low, high, step, places, value, **more):
    return node(HOT, ident, bounds, minValue=Float(low), maxValue=Float(high), increment=Float(step),
                decimalPlaces=places, value=Float(value), wantsFocus=True, **more)


def label(bounds, text, ident=None, **more):
    return node(TEXT, ident, bounds, text=text, **more)


# --- Zebra Settings

ZD = "$$$/ZebraSettingsDialog/"


def zebra_group(n, top, dark_tip, bright_tip, value):
    return [
        node(OUTLINE, "ID_OUTLINE_ZEBRA%d" % n, (8, top, 216, 118)),
        label((18, top, 60, 14), ZD + "Zebra%dGroupLabel=Zebra %d" % (n, n), "ID_OUTLINE_ZEBRA%d_LABEL" % n,
              tooltip=ZD + "Zebra%dGroupLabelTooltip=Adjust levels for Zebra %d" % (n, n)),
        label((20, top + 24, 90, 19), "$$$/ZebrasettingsDialog/Zebra%dModeLabel=Mode:" % n),
        node(POPUP, "ID_POPUP_ZEBRA%dMODE" % n, (124, top + 24, 88, 19), value=0,
             popupItems=[ZD + "Zebra%dModeLight=Bright" % n, ZD + "Zebra%dModeDark=Dark" % n]),
        label((20, top + 52, 130, 19), ZD + "Zebra%dBrightThreshold=Brightness Threshold:" % n,
              tooltip=bright_tip),
        hot("ID_HOTTEXT_ZEBRA%dBRIGHT" % n, (156, top + 52, 56, 19), 0, 180.5, 0.5, 1, value,
            shiftIncrement=Float(0)),
        label((20, top + 80, 130, 19), ZD + "Zebra%dDarkThreshold=Darkness Threshold:" % n, tooltip=dark_tip),
        hot("ID_HOTTEXT_ZEBRA%dDARK" % n, (156, top + 80, 56, 19), 0, 180.5, 0.5, 1, value,
            shiftIncrement=Float(0)),
    ]


def zebra_dialog():
    children = zebra_group(1, 8, ZD + "Zebra1DarkThresholdTooltip=Adjust darkness threshold",
                           ZD + "Zebra1BrightThresholdTooltip=Adjust brightness threshold", 100)
    children += zebra_group(2, 136, ZD + "Zebra1DarkThresholdTooltip=Adjust darkness threshold",
                            ZD + "Zebra2BrightThresholdTooltip=Adjust brightess threshold", 80)
    children += [
        node(BUTTON, "ID_BTN_OK", (52, 266, 80, 22), text=ZD + "OK=OK"),
        node(BUTTON, "ID_BTN_CANCEL", (140, 266, 80, 22), text=ZD + "Cancel=Cancel"),
    ]
    return node(VIEW, "ID_VIEW_ZEBRADIALOG", (0, 0, 232, 298), autoLayout=False, children=children)


# --- Monitor Settings

MS = "$$$/MonitorSettings/"


def aspect_group(ident, class_name, top_left, buttons, field):
    x, y = top_left
    kids = [node(RADIO, bid, (0, i * 24, 150, 19), text=text) for i, (bid, text) in enumerate(buttons)]
    kids.append(field)
    n = node(RADIOGROUP, ident, (x, y, 230, 96), children=kids)
    n["className"] = class_name
    return n


def monitor_settings():
    monitor = aspect_group("ID_RADIOGRP_MONITOR_ASPECT", "MonitorAspectRatioGrpDCC", (20, 32), [
        ("ID_RADIO_MONITOR_ASPECT_AUTO", MS + "MonitorAspectRatioAuto=Automatic"),
        ("ID_RADIO_MONITOR_ASPECT_4X3", MS + "MonitorAspectRatio4x3=4:3 (1.333)"),
        ("ID_RADIO_MONITOR_ASPECT_16X9", MS + "MonitorAspectRatio16x9=16:9 (1.778)"),
        ("ID_RADIO_MONITOR_ASPECT_CUSTOM", MS + "MonitorAspectRatioCustom=Custom:"),
    ], hot("ID_HOTTEXT_MONITOR_ASPECT_CUSTOM", (90, 72, 60, 19), 1, 2.4, 0.001, 3, 1.333))
    letterbox = aspect_group("ID_RADIOGRP_LETTERBOX", "LetterboxAspectRatioGrpDCC", (280, 62), [
        ("ID_RADIO_LETTERBOX_ASPECT_4X3", MS + "LetterboxAspectRatio4x3=4:3 (1.333)"),
        ("ID_RADIO_LETTERBOX_ASPECT_16X9", MS + "LetterboxAspectRatio16x19=16:9 (1.778)"),
        ("ID_RADIO_LETTERBOX_ASPECT_239", MS + "LetterboxAspectRatio239=Anamorphic (2.39)"),
        ("ID_RADIO_LETTERBOX_ASPECT_CUSTOM", MS + "LetterboxAspectRatioCustom=Custom:"),
    ], hot("ID_HOTTEXT_LETTERBOX_ASPECT_CUSTOM", (90, 72, 60, 19), 1, 2.4, 0.001, 3, 1.778))
    children = [
        node(OUTLINE, "ID_OUTLINE_MONITOR_ASPECT", (10, 8, 250, 134)),
        label((20, 8, 140, 14), MS + "MonitorAspectRatioLabel=Monitor Aspect Ratio",
              "ID_STATIC_MONITOR_ASPECT_GRP_LABEL"),
        monitor,
        node(OUTLINE, "ID_OUTLINE_LETTERBOX_GRP", (270, 8, 260, 164)),
        label((280, 8, 80, 14), MS + "LetterboxLabel=Letterbox", "ID_STATIC_LETTERBOX_GRP_LABEL"),
        node(CHECK, "ID_CHECK_LETTERBOX_ENABLE", (280, 32, 80, 19), text=MS + "LetterboxEnable=Enable"),
        label((370, 32, 40, 19), MS + "LetterboxMode=Mode", "ID_STATIC_LETTERBOX_MODE"),
        node(POPUP, "ID_POPUP_LETTERBOX_MODE", (412, 32, 100, 19), value=0,
             popupItems=[MS + "LetterboxModeShadow=Shadow", MS + "LetterboxModeBlack=Black",
                         MS + "LetterboxModeWhite=White"]),
        letterbox,
        node(OUTLINE, "ID_OUTLINE_GRID_GRP", (10, 152, 250, 92)),
        label((20, 152, 40, 14), MS + "GridLabel=Grid", "ID_STATIC_GRID_GRP_LABEL"),
        node(CHECK, "ID_CHECK_GRID_ENABLE", (20, 176, 80, 19), text=MS + "GridEnable=Enable"),
        label((110, 176, 40, 19), MS + "GridMode=Mode", "ID_STATIC_GRID_MODE_LABEL"),
        node(POPUP, "ID_POPUP_GRID_MODE", (152, 176, 96, 19), value=0,
             popupItems=[MS + "GridModeTick=Tick", MS + "GridModeLine=Line"]),
        label((20, 208, 60, 19), MS + "GridScale=Scale"),
        hot("ID_HOTTEXT_GRID_SCALE", (90, 208, 60, 19), 0, 100, 0.1, 1, 50),
        label((280, 188, 150, 19), MS + "SafeAreaSize=Safe Margin Size", "ID_HOTTEXT_SAFE_AREA_SIZE_LABEL"),
        hot("ID_HOTTEXT_SAFE_AREA_SIZE", (440, 188, 60, 19), 50, 100, 1, 0, 90),
        label((280, 216, 150, 19), "$$$/OnionskinDialog/OpacitySliderLabel=Split Screen Opacity", "ID_TEXT_OPACITY"),
        hot("ID_HOTOPACITY", (440, 216, 60, 19), 5, 100, 1, 0, 5),
        node(BUTTON, "ID_BTN_OK", (360, 264, 80, 22), text=MS + "OKButton=OK"),
        node(BUTTON, "ID_BTN_CANCEL", (450, 264, 80, 22), text=MS + "CancelButton=Cancel"),
    ]
    return node(VIEW, "ID_VIEW_MONITOR_SETTINGS", (0, 0, 540, 296), autoLayout=False, children=children)


# --- HDV Live Monitoring

MD = "$$$/MPEGDecompressionSettings/"


def mpeg_settings():
    children = [
        label((10, 12, 80, 19), MD + "Resolution=Resolution", "ID_STATIC_RESOLUTION_LABEL"),
        label((10, 40, 80, 19), MD + "FramesDisplayed=Framerate", "ID_STATIC_FRAMES_DISPLAYED_LABEL"),
        node(POPUP, "ID_POPUP_RESOLUTION", (96, 12, 112, 19), value=0,
             popupItems=[MD + "Resolution/Full=Full", MD + "Resolution/Half=Half"]),
        node(POPUP, "ID_POPUP_FRAMES_DISPLAYED", (96, 40, 112, 19), value=1,
             popupItems=[MD + "FramesDisplayed/All=Full", MD + "FramesDisplayed/IandP=Medium",
                         MD + "FramesDisplayed/IOnly=Low"]),
        node(BUTTON, "ID_BTN_OK", (36, 76, 80, 22), text=MD + "OKButton=OK"),
        node(BUTTON, "ID_BTN_CANCEL", (124, 76, 80, 22), text=MD + "CancelButton=Cancel"),
    ]
    return node(VIEW, "ID_LAYOUT_MPEG_DECOMP_SETTINGS", (0, 0, 220, 106), autoLayout=False, children=children)


# --- Monitor controls under the picture

PICTURE = "yului::controls::UI_PictureButton"
ZOOMS = [("Fit", "Fit"), ("Overscan", "Overscan"), ("100", "100%"), ("150", "150%"), ("200", "200%"),
         ("400", "400%"), ("600", "600%"), ("800", "800%"), ("1000", "1,000%")]


def monitor_controls():
    # The view lays the shown controls out in a row itself; these places are
    # the row with every control shown.
    def picture(ident, left, toggle=True):
        return node(PICTURE, ident, (left, 0, 32, 19), showBorder=True, toggle=toggle)
    children = [
        picture("ID_BTN_ZEBRA1", 0),
        picture("ID_BTN_ZEBRA2", 34),
        picture("ID_BTN_COLORBARS", 68),
        node(POPUP, "ID_POPUP_VIEWPORTCONFIG", (110, 0, 80, 19), value=0,
             popupItems=["$$$/FieldMonitor/Calibration/ViewPortConfig/%s=%s" % z for z in ZOOMS]),
        picture("ID_BTN_SPLITVIDEO", 200),
        picture("ID_BTN_SAFEAREA", 234),
        picture("ID_BTN_STILLCAP", 268, False),
        picture("ID_BTN_POSTERFRAME", 302, False),
    ]
    center = node(VIEW, "ID_LAYOUT_CENTERCONTROLS", (0, 2, 334, 19), autoLayout=False, children=children)
    return node(VIEW, "ID_LAYOUTVIEW_MONITORCONTROLS", (0, 0, 450, 24), autoLayout=False, children=[center])


def color_bars_dialog():
    cs = "$$$/ColorSettingsDialog/"

    def row(top, key, ident, low, high, value):
        return [label((24, top, 80, 19), cs + key),
                hot(ident, (110, top, 40, 19), low, high, 1, 0, value)]

    children = [
        node(OUTLINE, "ID_OUTLINE_COLORS", (12, 12, 276, 124)),
        label((22, 6, 100, 14), cs + "ColorGroupLabel=Color Settings", "ID_OUTLINE_COLORS_LABEL"),
    ]
    children += row(30, "Brightness=Brightness", "ID_HOTTEXT_BRIGHTNESS", 5, 100, 25)
    children += row(54, "Chroma=Chroma", "ID_HOTTEXT_CHROMA", 0, 100, 25)
    children += row(78, "Phase=Phase", "ID_HOTTEXT_PHASE", -180, 180, 0)
    children += row(102, "Contrast=Contrast", "ID_HOTTEXT_CONTRAST", 5, 100, 50)
    children += [
        node(BUTTON, "ID_BTN_BLUEFILTER", (180, 30, 96, 22), text=cs + "EnableBlueFilter=Blue Filter"),
        node(BUTTON, "ID_BTN_RESET", (12, 148, 80, 22), text=cs + "Reset=Defaults"),
        node(BUTTON, "ID_BTN_OK", (122, 148, 80, 22), text=cs + "OK=OK"),
        node(BUTTON, "ID_BTN_CANCEL", (208, 148, 80, 22), text=cs + "Cancel=Cancel"),
    ]
    return node(VIEW, "ID_VIEW_COLORBARSDIALOG", (0, 0, 300, 182), autoLayout=False, children=children)


# --- Scope panels

VS = "$$$/VideoScope/"


def percent(bounds):
    return label(bounds, "%")


def scope_controls():
    gain = node(VIEW, "ID_VIEW_GAIN_CONTROLS", (0, 0, 104, 44), autoLayout=False, children=[
        label((4, 3, 36, 18), VS + "ScopeSettingsGain=Gain:", "ID_STATICLABLE_GAIN",
              tooltip=VS + "ScopeSettingsGainToolTip=Adjust transparency of the point painted for each pixel"),
        hot("ID_HOT_GAIN", (42, 3, 40, 18), 0, 100, 1, 0, 80,
            tooltip=VS + "ScopeSettingsGainCtrlToolTip=Adjust transparency of the point painted for each pixel"),
        percent((84, 3, 14, 18)),
    ])
    histogram = node(VIEW, "ID_VIEW_HISTOGRAM_CONTROLS", (0, 0, 160, 44), autoLayout=False, children=[
        node(VIEW, "ID_VIEW_ILLUM_CONTROLS", (4, 0, 90, 44), autoLayout=False, autoLayoutHorizontal=False,
             children=[
                 label((0, 3, 90, 18), VS + "ScopeSettingsIntensity=Intensity:",
                       tooltip=VS + "ScopeSettingsIntensityToolTip=Adjust the brightness of the signal"),
                 label((0, 23, 90, 18), VS + "ScopeSettingsIllumination=Illumination:",
                       tooltip=VS + "ScopeSettingsIlluminationToolTip=Adjust the brightness of the scale"),
             ]),
        hot("ID_HOT_INTENSITY", (96, 3, 40, 18), 0, 100, 1, 0, 75,
            tooltip=VS + "ScopeSettingsIntensityCtrlToolTip=Adjust the brightness of the signal"),
        percent((138, 3, 14, 18)),
        hot("ID_HOT_ILLUMINATION", (96, 23, 40, 18), 0, 100, 1, 0, 75,
            tooltip=VS + "ScopeSettingsIlluminationCtrlToolTip=Adjust the brightness of the scale"),
        percent((138, 23, 14, 18)),
    ])
    full_line = node(VIEW, "ID_VIEW_FULL_LINE_GROUP", (160, 0, 130, 44), autoLayout=False, children=[
        node(RADIOGROUP, "ID_RADIOGRP_FULL_LINE", (0, 0, 130, 44), children=[
            node(VIEW, "ID_VIEW_FULL_LINE_CTRLS", (0, 0, 130, 44), autoLayout=False,
                 autoLayoutHorizontal=False, children=[
                     node(RADIO, "ID_RADIO_FULL", (4, 3, 60, 18), text=VS + "ScopeSettingsFull=Full",
                          tooltip="$$$/VectorscopeControls_View/FullTooltip=Analyze full frame"),
                     node(VIEW, "ID_VIEW_FULL_LINE_RDO", (0, 23, 130, 20), autoLayout=False, children=[
                         node(RADIO, "ID_RADIO_LINE", (4, 0, 52, 18), text=VS + "ScopeSettingsLine=Line",
                              tooltip="$$$/VectorscopeControls_View/LinesTooltip=Analyze single line"),
                         hot("ID_HOT_LINE", (60, 0, 50, 18), 0, 480, 1, 0, 240,
                             tooltip="$$$/VectorscopeControls_View/NumLinesTooltip=Line number"),
                     ]),
                 ]),
        ]),
    ])
    waveform = node(VIEW, "ID_VIEW_WAVEFORM_CONTROLS", (104, 0, 290, 44), autoLayout=False,
                    children=[histogram, full_line])
    controls = node(VIEW, "ID_VIEW_ALL_CONTROLS", (0, 0, 394, 44), autoLayout=False, children=[gain, waveform])
    return node(VIEW, "ID_LAYOUTVIEW_VECTORSCOPECONTROLS", (0, 0, 400, 44), autoLayout=False,
                children=[controls])


def scope_panel():
    settings = node(VIEW, "ID_VIEW_SETTINGS", (0, 0, 400, 46), autoLayout=False, constraints=GROW_WIDTH)
    settings["className"] = "ScopeSettingsViewDCC"
    return node(VIEW, "ID_VIEW_SCOPEPANEL", (0, 0, 400, 320), autoLayout=False, autoLayoutHorizontal=False,
                children=[settings])


# --- Camera setup assistant

AP = "$$$/AimwellPanel/"


def aimwell_panel():
    controls = node(VIEW, "ID_LAYOUT_AIMWELL", (0, 0, 387, 389), autoLayout=False)
    controls["className"] = "AimwellDCC"
    return node(VIEW, "ID_VIEW_AIMWELL", (0, 0, 387, 389), autoLayout=False, children=[controls])


def aimwell():
    children = [
        node(CHECK, "ID_CHK_FRAME_ENABLE", (8, 22, 18, 19), wantsFocus=True),
        label((28, 22, 64, 19), AP + "Enable=Enable", "ID_TEXT_FRAME_LABEL"),
        label((100, 2, 256, 16), AP + "SliderName=Percentage of frame", "UI_SLIDER_NAME"),
        node(SLIDER, "ID_SLIDER_FRAME", (100, 20, 256, 22), minValue=Float(25), maxValue=Float(100),
             increment=Float(1), value=Float(50)),
        label((100, 42, 40, 14), AP + "MinSliderVal=25"),
        label((316, 42, 40, 14), AP + "MaxSliderValue=100", alignment=2),
        label((8, 72, 90, 19), AP + "Focus=Focus", "ID_TEXT_FOCUS_LABEL"),
        node(SUBVIEW, "ID_SUBVIEW_FOCUS", (100, 72, 256, 20)),
        label((8, 108, 90, 19), AP + "Exposure=Exposure", "ID_TEXT_EXPOSURE_LABEL"),
        node(SUBVIEW, "ID_SUBVIEW_EXPOSURE", (100, 108, 256, 40)),
        label((8, 164, 90, 19), AP + "WhiteBalance=White Balance", "ID_TEXT_WHITEBALANCE_LABEL"),
        node(SUBVIEW, "ID_SUBVIEW_WHITEBALANCE", (100, 164, 256, 20)),
        node(BUTTON, "ID_HELP_AIMWELL_MAIN", (276, 204, 80, 22), text=AP + "HelpButtonText=Help",
             tooltip=AP + "HelpButtonToolTip=Opens up the Help section on camera setup."),
    ]
    inner = node(VIEW, "ID_VIEW_AIMWELL", (10, 10, 367, 240), autoLayout=False, children=children)
    return node(VIEW, "ID_VIEW_AIMWELL_ROOT", (0, 0, 387, 389), autoLayout=False, children=[inner])


# --- Audio level meters

def level_meters():
    view = node(VIEW, "ID_LAYOUT_LEVELMETERS", (0, 0, 80, 614), autoLayout=False)
    view["className"] = "LevelMetersDCC"
    return node(VIEW, "ID_VIEW_LEVELMETERS", (0, 0, 80, 614), autoLayout=False, children=[view])


def level_meters_view():
    meter = node("yului::controls::UI_LevelMeterView", "ID_YUL_LEVELMETERSVIEW", (2, 2, 76, 575))
    meter["className"] = "YULLevelMetersViewDCC"
    mute = node(PICTURE, "ID_LEVELMETER_MUTE_BUTTON", (27, 586, 26, 22), showBorder=True, wantsFocus=True)
    return node(VIEW, "ID_SUBVIEW_LEVELMETERS", (0, 0, 80, 614), autoLayout=False, children=[meter, mute])


def layouts():
    return {
        "ZebraDialog": layout(zebra_dialog(), "The Zebra Settings dialog."),
        "MonitorCtrls_View": layout(monitor_controls(), "The monitor controls under the Field Monitor's picture."),
        "ColorBarsDialog": layout(color_bars_dialog(), "The Field Monitor's calibration dialog."),
        "MonitorSettings": layout(monitor_settings(), "The Monitor Settings dialog."),
        "MPEGDecompSettings": layout(mpeg_settings(), "The HDV Live Monitoring dialog."),
        "VectorscopeControls_View": layout(scope_controls(), "The settings bar of the scope panels."),
        "ScopePanel": layout(scope_panel(), "A scope panel: the settings bar above the scope."),
        "AimwellPanel": layout(aimwell_panel(), "The camera setup assistant panel."),
        "Aimwell": layout(aimwell(), "The camera setup assistant's frame controls, meters and help."),
        "LevelMeters": layout(level_meters(), "The Audio panel: the level meters view."),
        "LevelMetersView": layout(level_meters_view(), "The stereo level meter and the mute button."),
    }
