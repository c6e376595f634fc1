"""The layouts of the Preferences dialog's five pages and of the camera date
and time and Auto-Match import dialogs. Read by make-kelvra-resources.
Children are placed in their parent's coordinates."""

from kelvra_layouts import Float, layout, node
from kelvra_monitor_layouts import (BUTTON, CHECK, HOT, OUTLINE, POPUP, RADIO, RADIOGROUP, SLIDER, SUBVIEW, TEXT,
                                    VIEW)

EDIT = "yului::controls::UI_TextEdit"
EDIT_S = "yului::controls::UI_TextEdit_S"

RIGHT = 2
SIZE = Float(11)


def text(bounds, key, ident=None, **more):
    return node(TEXT, ident, bounds, text=key, fontSize=SIZE, **more)


def hot(ident, bounds, low, high, value, places=0, **more):
    return node(HOT, ident, bounds, minValue=Float(low), maxValue=Float(high), increment=Float(1),
                decimalPlaces=places, value=Float(value), fontSize=SIZE, **more)


def check(ident, bounds, key=None, **more):
    if key is not None:
        more["text"] = key
    return node(CHECK, ident, bounds, value=0, fontSize=SIZE, **more)


def radio(ident, bounds, key):
    return node(RADIO, ident, bounds, text=key, value=0, fontSize=SIZE)


# --- Quality Monitoring

QM = "$$$/AppSettingsDialog/AutoQualityMonitoring/"


def rqm():
    def row(top, label_key, ident, low, high, value, unit_key, width=21.7266):
        return [
            text((16, top, 150, 19), QM + label_key, alignment=RIGHT),
            hot(ident, (170, top, width + 6, 19), low, high, value),
            text((200, top, 150, 19), QM + unit_key),
        ]

    children = [check("ID_CHKBOX_OVERBRIGHT_ENABLE", (16, 14, 326, 12), QM + "VideoClippingEnable=Video Clipping")]
    children += row(34, "BrightnessThreshold=Brightness Threshold:", "ID_HOTTEXT_BRIGHTNESSTHRESHOLD", 1, 100, 95,
                    "BrightnessThresholdUnits=%")
    children += row(53, "AreaThreshold=Area Threshold:", "ID_HOTTEXT_AREATHRESHOLD", 1, 100, 5, "PercentSign=%")
    children += row(72, "DurationThreshold=Duration Threshold:", "ID_HOTTEXT_DURATIONTHRESHOLD", 1, 30, 2,
                    "DurationThresholdUnits=frames")
    children.append(check("ID_CHKBOX_AUDIOPOPALERTS_ENABLE", (16, 103, 326, 12),
                          QM + "AudioPopAlerts=Audio Pop Alerts"))
    children += row(123, "MagnitudeThreshold=Magnitude Threshold:", "ID_HOTTEXT_POPMAGNITUDETHRESHOLD", 0, 50, 12,
                    "PopMagnitudeThresholdUnits=dB", width=22)
    children.append(check("ID_CHKBOX_AUDIOCLIPPINGALERTS_ENABLE", (16, 154, 326, 12),
                          QM + "AudioClippingAlertsEnable=Audio Clipping Alerts"))
    return node(VIEW, "ID_VIEW_RQM", (0, 0, 358.547, 191.707), autoLayout=False, children=children)


# --- File Handling

FH = "$$$/AppSettingsDialog/FileHandling/"


def file_handling():
    # The radio groups' children are placed in the group's coordinates.
    new_shots = node(RADIOGROUP, "ID_RADIOGRP_NEWSHOTS", (31, 32, 293, 66),
                     className="AppSettingsNewShotsRadioGroupDCC", children=[
                         radio("ID_RADIOBTN_NEWSHOTS_PROJECTNAME", (0, 5, 243, 13), FH + "ProjectName=Project Name"),
                         radio("ID_RADIOBTN_NEWSHOTS_CURRENTSHOT", (0, 26, 245, 13), FH + "CurrentShot=Current Shot"),
                         node(SUBVIEW, None, (0, 43, 293, 23), children=[
                             radio("ID_RADIOBTN_NEWSHOTS_CUSTOM", (0, 3, 72, 13), FH + "Custom=Custom"),
                             node(EDIT_S, "ID_TEXTEDIT_NEWSHOTS_CUSTOM", (76, 0, 180, 19), fontSize=SIZE),
                         ]),
                     ])
    metadata = node(RADIOGROUP, "ID_RADIOGRP_METADATA", (30, 195.4219, 294, 24),
                    className="AppSettingsMetadataPrefsRadioGroupDCC", children=[
                        text((0, 5, 172, 14), FH + "MetadataPref=Metadata Conflict Precedence:"),
                        radio("ID_RADIOBTN_SHOTLIST", (176, 6, 64, 14),
                              FH + "MetadataPref/ShotListPlaceholder=Project"),
                        radio("ID_RADIOBTN_ONDISK", (244, 6, 50, 14), FH + "MetadataPref/ClipOnDisk=Clip"),
                    ])
    children = [
        node(OUTLINE, "ID_OUTLINE_NEWSHOTSGRP", (16, 16, 316, 90)),
        text((31, 6, 250, 19), FH + "BaseName=Base Name for New Shots", "ID_STATIC_NEWSHOTSGRP_LABEL"),
        new_shots,
        node(OUTLINE, "ID_OUTLINE_METADATAGRP", (15, 129, 318, 159.848)),
        text((30, 118, 251, 19), FH + "Metadata=Metadata Handling", "ID_STATIC_METADATAGRP_LABEL"),
        check("ID_CHKBOX_INJECTMETADATA", (30, 144, 294, 12),
              FH + "InjectMetadata=Include Source XMP Metadata in Output"),
        text((30, 164, 192, 19), FH + "RevisionRights=Revision Rights for Imported Clips:"),
        node(POPUP, "ID_POPUP_REVISIONRIGHTS", (224, 164, 100, 19), value=0, fontSize=SIZE,
             popupItems=[FH + "Full=Full", FH + "Blocked=Blocked"]),
        metadata,
        text((28, 228, 292.778, 56),
             "$$$/AppSettingsDialog/Recording/BlahBlahBlah=Metadata conflicts can occur when an imported clip "
             "containing data in a metadata field is merged with a placeholder that contains different metadata "
             "in that field.", multiLine=True),
        check("ID_CHK_ANALYZE_IMPORTED_FILES", (30, 301, 303, 14),
              FH + "AnalyzeImportedFilesPref/AnalyzeImportedFiles=Generate Alerts and Audio Peaks for Imported "
                   "Clips"),
        check("ID_CHK_LOAD_LAST_PROJECT", (30, 323, 304, 14),
              FH + "LoadLastProjectPref/LoadLastProject=Open Last Project on Launch"),
    ]
    return node(VIEW, "ID_VIEW_FILEHANDLING", (0, 0, 344, 354), autoLayout=False, children=children)


# --- Recording and Playback

RP = "$$$/AppSettingsDialog/Recording/"


def recording():
    # Each group is a sub-view with its box and a caption above the frame.
    preroll = node(SUBVIEW, None, (5, 16, 336, 50), children=[
        node(OUTLINE, "ID_OUTLINEBOX_PREROLL", (0, 0, 336, 50)),
        text((15, -4, 120, 19), RP + "PreRollBufferGroupLabel=Pre-Roll Buffer", "ID_STATICTEXT_PREROLL_LABEL"),
        check("ID_CHKBOX_ENABLE_PREROLL", (15, 22, 80, 12), RP + "PreRollBufferEnable=Enable"),
        hot("ID_HOTTEXT_PREROLL_SECONDS", (110, 19, 24, 19), 0, 34, 5),
        text((138, 19, 120, 19), RP + "PreRollBufferTimeUnits=seconds", "ID_STATICTEXT_SECONDS"),
    ])
    drive = node(SUBVIEW, None, (5, 81, 336, 80), children=[
        node(OUTLINE, "ID_OUTLINEBOX_HARD_DRIVE", (0, 0, 336, 80)),
        text((15, -4, 120, 19), RP + "HardDriveGroupLabel=Hard Drive", "ID_STATICTEXT_HARD_DRIVE_LABEL"),
        text((4, 20, 146, 19), RP + "WarningThreshold=Warning Threshold:", alignment=RIGHT),
        hot("ID_HOTTEXT_WARNING_THRESHOLD", (154, 20, 60, 19), -1e12, 1e12, 4096),
        text((218, 20, 110, 19), RP + "WarningThresholdUnits=megabytes remain"),
        text((0, 46, 150, 19), RP + "StopRecordingWhen=Stop Recording Threshold:", alignment=RIGHT),
        hot("ID_HOTTEXT_STOP_RECORDING", (154, 46, 60, 19), -1e12, 1e12, 3072),
        text((218, 46, 110, 19), RP + "MegabytesRemain=megabytes remain"),
    ])
    audio = node(SUBVIEW, None, (5, 176, 336, 50), children=[
        node(OUTLINE, "ID_OUTLINEBOX_AUDIO", (0, 0, 336, 50)),
        text((15, -4, 120, 19), RP + "AudioGroupLabel=Audio", "ID_STATICTEXT_AUDIO_LABEL"),
        check("ID_CHKBOX_PLAY_WHILE_SCRUBBING", (15, 22, 14, 14)),
        text((34, 20, 280, 19), RP + "PlayAudioWhileScrubbing=Play Audio While Scrubbing",
             "ID_STATICTEXT_PLAYWHILESCRUB_LABEL"),
    ])
    return node(VIEW, "ID_VIEW_RECORDING", (0, 0, 343, 241.382), autoLayout=False,
                children=[preroll, drive, audio])


# --- Still Images

SI = "$$$/AppSettingsDialog/StillImages/"


def still_images():
    def choice(group_id, class_name, top, first_id, first_key, custom_id, custom_key, edit_id):
        return node(RADIOGROUP, group_id, (5, top, 303, 64), className=class_name, children=[
            radio(first_id, (15, 16, 250, 14), first_key),
            node(SUBVIEW, None, (15, 36, 280, 22), children=[
                radio(custom_id, (0, 3, 64, 14), custom_key),
                node(EDIT, edit_id, (70, 0, 195, 19), fontSize=SIZE),
            ]),
        ])

    fmt = node(SUBVIEW, None, (5, 188.07, 303, 40), children=[
        text((10, 0, 280, 16), SI + "StillFormat=Still Image Grabber Format:", "ID_STATIC_STILLFORMAT_LABEL"),
        node(RADIOGROUP, "ID_RADIOGRP_STILLFORMAT", (10, 18, 280, 18),
             className="AppSettingsStillFormatRadioGroupDCC", children=[
                 radio("ID_RADIOBTN_JPEG", (0, 2, 70, 14), SI + "JPEG=JPEG"),
                 radio("ID_RADIOBTN_PNG", (80, 2, 80, 14), SI + "PNG=PNG-24"),
                 radio("ID_RADIOBTN_BMP", (170, 2, 70, 14), SI + "BMP=BMP"),
             ]),
    ])
    children = [
        node(OUTLINE, "ID_OUTLINE_CAMERASTREAM", (5, 18.07, 303, 64)),
        choice("ID_RADIOGRP_CAMERASTREAM", "AppSettingsCameraStreamRadioGroupDCC", 18.07,
               "ID_RADIOBTN_STREAM_PROJECTNAME", SI + "ProjectName=Project Name", "ID_RADIOBTN_STREAM_CUSTOM",
               SI + "StreamCustom=Custom", "ID_TEXTEDIT_STREAM_CUSTOM"),
        text((15, 11.07, 280, 19), SI + "BaseNameCameraStream=Base Name for Stills Grabbed From Camera Stream",
             "ID_STATIC_CAMERASTREAM_LABEL"),
        node(OUTLINE, "ID_OUTLINE_RECORDEDCLIP", (5, 100.07, 303, 64)),
        choice("ID_RADIOGRP_RECORDEDCLIP", "AppSettingsRecordedClipRadioGroupDCC", 100.07,
               "ID_RADIOBTN_RECORDED_CLIPNAME", SI + "ClipName=Clip Title", "ID_RADIOBTN_RECORDED_CUSTOM",
               SI + "RecordedCustom=Custom", "ID_TEXTEDIT_RECORDED_CUSTOM"),
        text((15, 93.07, 280, 19), SI + "BaseNameClip=Base Name for Stills Grabbed from Recorded Clip",
             "ID_STATIC_RECORDEDCLIP_LABEL"),
        fmt,
    ]
    return node(VIEW, "ID_VIEW_STILLIMAGES_ROOT", (0, 0, 316, 235.578), autoLayout=False, children=children)


# --- Appearance

UB = "$$$/AppSettingsDialog/UIBrightness/"


def appearance():
    brightness = node(SUBVIEW, None, (5, 16, 288, 69.41), children=[
        node(OUTLINE, "ID_OUTLINE_UI_BRIGHTNESS", (0, 0, 288, 69.41)),
        text((15, -5, 120, 19), UB + "Brightness=Brightness", "ID_LABEL_UI_BRIGHTNESS"),
        node(SLIDER, "ID_SLIDER_UI_BRIGHTNESS", (15, 16, 261.5, 16), minValue=Float(0), maxValue=Float(1),
             increment=Float(0), value=Float(0.25)),
        text((15, 40, 80, 16), UB + "Darker=Darker"),
        node(BUTTON, "ID_BTN_DEFAULT", (104, 38, 80, 20), text=UB + "ResetToDefault=Default", fontSize=SIZE),
        text((196, 40, 80, 16), UB + "Lighter=Lighter", alignment=RIGHT),
    ])
    scopes = node(SUBVIEW, None, (5, 110, 288, 63), children=[
        node(OUTLINE, "ID_OUTLINE_VIDEOSCOPES", (0, 0, 288, 63)),
        text((15, -5, 120, 19), UB + "VideoScopes=Videoscopes", "ID_RADIOGRP_VIDEOSCOPES_LABEL"),
        node(RADIOGROUP, "ID_RADIOGRP_VIDEOSCOPES", (15, 16, 260, 40), className="RadioGroupScopeColorsDCC",
             children=[
                 radio("ID_RADIO_COLOR", (0, 2, 200, 14), UB + "VideoScopes/Color=Color"),
                 radio("ID_RADIO_MONOCHROME", (0, 22, 200, 14), UB + "VideoScopes/Monochrome=Monochrome"),
             ]),
    ])
    return node(VIEW, "ID_LAYOUTVIEW_UI_BRIGHTNESS", (0, 0, 300, 189.141), autoLayout=False,
                children=[brightness, scopes])


# --- Camera date and time

DT = "$$$/Kelvra/DateTimeControl/"


def camera_offset():
    date = node(SUBVIEW, None, (10, 10, 260, 56), children=[
        node(OUTLINE, "ID_OUTLINE_DATE", (0, 0, 260, 56)),
        text((10, 0, 60, 14), DT + "DateLabel=Date", "ID_OUTLINE_DATE_LABEL"),
        node(POPUP, "ID_POPUP_DAY", (10, 22, 50, 19), fontSize=SIZE),
        node(POPUP, "ID_POPUP_MONTH", (66, 22, 106, 19), fontSize=SIZE),
        node(POPUP, "ID_POPUP_YEAR", (178, 22, 70, 19), fontSize=SIZE),
    ])
    time = node(SUBVIEW, None, (10, 74, 260, 82), children=[
        node(OUTLINE, "ID_OUTLINE_TIME", (0, 0, 260, 82)),
        text((10, 0, 60, 14), DT + "TimeLabel=Time", "ID_OUTLINE_TIME_LABEL"),
        node(EDIT_S, "ID_EDIT_HOURS", (10, 22, 30, 19), fontSize=SIZE, maxLength=2),
        text((42, 22, 8, 19), ":"),
        node(EDIT_S, "ID_EDIT_MINUTES", (52, 22, 30, 19), fontSize=SIZE, maxLength=2),
        text((84, 22, 8, 19), ":"),
        node(EDIT_S, "ID_EDIT_SECONDS", (94, 22, 30, 19), fontSize=SIZE, maxLength=2),
        node(POPUP, "ID_POPUP_AMPM", (132, 22, 50, 19), fontSize=SIZE),
        node(BUTTON, "ID_BTN_SET_TIME", (188, 22, 62, 19), text=DT + "SetTimeButton=Set Time", fontSize=SIZE),
        check("ID_CHK_24HOUR", (10, 54, 200, 14), DT + "24HourChkBox=Use 24 Hour Clock"),
    ])
    return node(VIEW, "ID_VIEW_CAMERAOFFSETDIALOG", (0, 0, 280, 205), autoLayout=False, children=[
        date, time,
        node(BUTTON, "ID_BTN_OK", (104, 172, 80, 22), text=DT + "OKButton=OK", fontSize=SIZE),
        node(BUTTON, "ID_BTN_CANCEL", (190, 172, 80, 22), text=DT + "CancelButton=Cancel", fontSize=SIZE),
    ])


# --- Auto-Match import

ID = "$$$/ImportDialog/"


def import_dialog():
    return node(VIEW, "ID_VIEW_IMPORT_DIALOG", (0, 0, 354, 231), autoLayout=False, children=[
        check("ID_CHKBOX_IMPORT_MULTICAM", (16, 16, 322, 14), ID + "MultiCamChkBoxLabel=Limit Auto-Match to Single Camera:"),
        text((36, 40, 90, 19), ID + "StaticCameraLabel=Camera Label:", "ID_STATIC_CAMERA_LABEL"),
        node(POPUP, "ID_POPUP_IMPORT_CAMERA", (130, 40, 160, 19), fontSize=SIZE),
        text((16, 72, 110, 19), ID + "CameraDateTime=Camera Date/Time:"),
        text((130, 72, 130, 19), "", "ID_TEXT_CAMERA_TIME"),
        node(BUTTON, "ID_BTN_CHANGE_CAMERA_TIME", (262, 70, 80, 22), text=ID + "SetCameraTimeButton=Change Time",
             fontSize=SIZE),
        node(OUTLINE, None, (16, 104, 322, 70)),
        text((26, 116, 302, 48), ID + "Conflicting_MD_Reconciled=Conflicting metadata will be reconciled according "
             "to the File Handling preferences.", multiLine=True),
        node(BUTTON, "ID_BTN_HELP", (16, 194, 80, 22), text=ID + "HelpButton=Help", fontSize=SIZE),
        node(BUTTON, "ID_BTN_OK", (172, 194, 80, 22), text=ID + "OKButton=OK", fontSize=SIZE),
        node(BUTTON, "ID_BTN_CANCEL", (258, 194, 80, 22), text=ID + "CancelButton=Cancel", fontSize=SIZE),
    ])


def layouts():
    return {
        "AppSettingsRQM": layout(rqm(), "The Preferences dialog's Quality Monitoring page."),
        "AppSettingsFileHandling": layout(file_handling(), "The Preferences dialog's File Handling page."),
        "AppSettingsRecording": layout(recording(), "The Preferences dialog's Recording and Playback page."),
        "AppSettingsStillImages": layout(still_images(), "The Preferences dialog's Still Images page."),
        "AppSettingsUIBrightness": layout(appearance(), "The Preferences dialog's Appearance page."),
        "CameraOffsetDialog": layout(camera_offset(), "The Camera Date/Time for Auto-Matching dialog."),
        "ImportDialog": layout(import_dialog(), "The Auto-Match Import dialog."),
    }
