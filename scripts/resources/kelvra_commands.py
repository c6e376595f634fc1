"""The program's command vocabulary: id, registry name, default display text
and default description, in the order the registry lists them. Read by
make-kelvra-resources, which writes the command registry resource."""

# (id, name, display text, description)
COMMANDS = [
    # Menus
    (35100, "Menus.File", "Menus.File", "Open the File menu."),
    (35200, "Menus.Edit", "Menus.Edit", "Open the Edit menu."),
    (35250, "Menus.Marker", "Menus.Marker", "Open the Marker menu."),
    (35500, "Menus.Tools", "Menus.Window", "Open the Window menu."),
    (35600, "Menus.Help", "Menus.Help", "Open the Help menu."),
    (39200, "Menus.Project", "Menus.Project", "Open the Project menu."),
    # Project
    (35101, "Project.New", "Project.New", "Create a new project."),
    (35102, "Project.Open", "Project.Open", "Open an existing project."),
    (35257, "Project.TimestampPlaceholder", "Project.Timestamp Placeholder",
     "Create timestamped placeholders for the selected shots."),
    (35258, "Project.ClearTimestamps", "Project.Clear Timestamp(s)",
     "Clear the timestamps of the selected placeholders."),
    (35801, "Project.NewShotPlaceholder", "Project.New Shot Placeholder", "Add a new shot placeholder."),
    (35802, "Project.DuplicatePlaceholder", "Project.Duplicate Placeholder",
     "Make a duplicate of the selected placeholder."),
    (35803, "Project.NewTakePlaceholder", "Project.New Take Placeholder",
     "Add a take placeholder to the selected shot."),
    (35804, "Project.Remove", "Project.Remove", "Remove the selected items."),
    (35805, "Project.CopyMetadata", "Project.Copy Metadata", "Copy the metadata of the selected clip."),
    (35806, "Project.PasteMetadata", "Project.Paste Metadata", "Paste metadata into the selected clips."),
    (35807, "Project.MoveFrom", "Project.Move From", "Flag selected clip to be moved to another shot."),
    (35808, "Project.MoveTo", "Project.Move To", "Move flagged clip to selected shot."),
    (35814, "Project.InPlaceEdit", "Project.In-Place Edit", "Edit the selected cell in place."),
    (35816, "Project.BreakOutScene", "Project.Break Out Scene", "Break the selected scene out into shots."),
    (35817, "Project.StartResumeClipAnalysis", "Project.Generate Alerts and Audio Peaks",
     "Start analyzing selected clips to generate audio waveform and flag alert conditions."),
    (35818, "Project.StopClipAnalysis", "Project.Stop Clip Analysis",
     "Stop analyzing clips for alerts and audio waveform."),
    (35830, "Project.SelectColumns", "Project.Metadata Display", "Open the Metadata Display dialog."),
    (35834, "Project.NextThumbnail", "Project.Thumbnail Size Next",
     "Select the next size thumbnail in the Project panel."),
    (35835, "Project.PreviousThumbnail", "Project.Thumbnail Size Previous",
     "Select the previous size thumbnail in the Project panel."),
    (39010, "Project.PreviousClip", "Project.Previous Clip", "Select the previous clip."),
    (39011, "Project.NextClip", "Project.Next Clip", "Select the next clip."),
    (39022, "Project.SetPosterFrame", "Project.Set Poster Frame",
     "Set the poster frame of the clip to the current frame."),
    (39115, "Project.RecordTakes", "Project.Record Takes", "Toggle Record Takes on/off."),
    (39501, "Project.ImportContent", "Project.Auto-Match",
     "Import selected clips in Media Browser by the Auto-Match process."),
    (39505, "Project.BasicImport", "Project.Basic Import",
     "Import selected clips in Media Browser as new items in the project."),
    # File
    (35117, "File.Exit", "File.Exit", "Quit Kelvra."),
    # Edit
    (35208, "Edit.Undo", "Edit.Undo", "Undo the last action."),
    (35209, "Edit.Redo", "Edit.Redo", "Redo the last undone action."),
    (35211, "Edit.Preferences", "Edit.Preferences", "Open the Preferences dialog."),
    (35212, "Edit.KeyboardShortcuts", "Edit.Keyboard Shortcuts",
     "Open the Keyboard Shortcut Customization dialog."),
    # Record/Playback
    (35251, "Record/Playback.AddCommentMarker", "Marker.Set Comment Marker", "Set a comment marker."),
    (35252, "Record/Playback.NextComment", "Marker.Next Marker", "Navigate to the next marker."),
    (35253, "Record/Playback.PreviousComment", "Marker.Previous Marker", "Navigate to the previous marker."),
    (35254, "Record/Playback.DelCommentMarker", "Marker.Remove Comment", "Remove the selected comment marker."),
    (35255, "Record/Playback.NextAlert", "Record/Playback.Next Alert", "Navigate to the next alert."),
    (35256, "Record/Playback.PreviousAlert", "Record/Playback.Previous Alert", "Navigate to the previous alert."),
    (35259, "Record/Playback.SetInPoint", "Marker.Set In Point", "Set the In point."),
    (35260, "Record/Playback.SetOutPoint", "Marker.Set Out Point", "Set the Out point."),
    (35261, "Record/Playback.GoToInPoint", "Marker.Go to In Point", "Go to the In point."),
    (35262, "Record/Playback.GoToOutPoint", "Marker.Go to Out Point", "Go to the Out point."),
    (35263, "Record/Playback.ClearInPoint", "Marker.Clear In Point", "Clear the In point."),
    (35264, "Record/Playback.ClearOutPoint", "Marker.Clear Out Point", "Clear the Out point."),
    (35265, "Record/Playback.ClearInOutPoints", "Marker.Clear In and Out Points", "Clear the In and Out points."),
    (35701, "Record/Playback.CameraMode", "Record/Playback.View Source", "Switch from clip to source."),
    (35702, "Record/Playback.PlabackMode", "Record/Playback.View Clip", "Switch from camera to selected clip."),
    (39001, "Record/Playback.Record", "Record/Playback.Record", "Start recording."),
    (39002, "Record/Playback.Stop", "Record/Playback.Stop", "Stop recording or playback."),
    (39003, "Record/Playback.Play/Pause", "Record/Playback.Play/Pause", "Toggle between play and pause."),
    (39004, "Record/Playback.PreviousFrame", "Record/Playback.Previous Frame", "Step back one frame."),
    (39005, "Record/Playback.NextFrame", "Record/Playback.Next Frame", "Step forward one frame."),
    (39006, "Record/Playback.JumpToBeginning", "Record/Playback.Jump to Beginning",
     "Jump to the beginning of the clip."),
    (39007, "Record/Playback.JumpToEnd", "Record/Playback.Jump to End", "Jump to the end of the clip."),
    (39021, "Record/Playback.PlayInToOutPoint", "Record/Playback.Play In to Out Point",
     "Play from the In point to the Out point."),
    (39023, "Record/Playback.PlayCTIToOutPoint", "Record/Playback.Play from CTI to Out Point",
     "Play from the CTI to the Out point."),
    # Pellnote
] + [
    (35280 + n, "Pellnote.Pellnote%d" % n, "Marker.Pell Note %d" % n, "Insert Pell Note %d." % n)
    for n in range(1, 10)
] + [
    # Marker
    (35290, "Marker.MoveMarkerToCurrentFrame", "Marker.Move Marker to Current Frame",
     "Reposition the selected comment marker to the CTI position."),
    # PanelFocus
    (35501, "PanelFocus.FieldMonitor", "Panel Focus.Field Monitor", "Change focus to the Field Monitor panel."),
    (35505, "PanelFocus.MetadataEditor", "Panel Focus.Metadata", "Change focus to the Metadata panel."),
    (35506, "PanelFocus.Audio", "Panel Focus.Audio", "Change focus to the Audio Meters panel."),
    (35507, "PanelFocus.CameraSetupAssistant", "Panel Focus.Camera Setup Assistant",
     "Change focus to the Camera Setup Assistant panel."),
    (35508, "PanelFocus.Project", "Panel Focus.Project", "Change focus to the Project panel."),
    (35522, "PanelFocus.Vectorscope", "Panel Focus.Vectorscope", "Change focus to the Vectorscope panel."),
    (35523, "PanelFocus.WaveformMonitor", "Panel Focus.Waveform Monitor",
     "Cycle focus through the Waveform Monitor panels."),
    (35524, "PanelFocus.NewWaveform", "Panel Focus.New Waveform", "Create a new Waveform Monitor panel."),
    (35525, "PanelFocus.Histogram", "Panel Focus.Histogram", "Cycle focus through the Histogram panels."),
    (35526, "PanelFocus.NewHistogram", "Panel Focus.New Histogram", "Create a new Histogram panel."),
    (35528, "PanelFocus.MediaBrowser", "Panel Focus.Media Browser", "Change focus to the Media Browser panel."),
    (35529, "PanelFocus.CommentMarkers", "Panel Focus.Comment Markers",
     "Change focus to the Comment Markers panel."),
    (39113, "PanelFocus.ToggleMaximizeActiveFrame", "Panel Focus.Maximize Active Frame",
     "Toggle the active frame between maximum and normal size."),
    (39116, "PanelFocus.FocusNextTabPanel", "Panel Focus.Focus Next Tab Panel",
     "Move the focus to the next workspace panel."),
    (39117, "PanelFocus.FocusPreviousTabPanel", "Panel Focus.Focus Previous Tab Panel",
     "Move the focus to the previous workspace panel."),
    (39118, "PanelFocus.CloseTabPanel", "Panel Focus.Close Panel", "Close the workspace panel that has focus."),
    # Help
    (35601, "Help.Help", "Help.Help", "Open the Kelvra Help."),
    # FieldMonitor
    (35700, "FieldMonitor.ZebraDialog", "Field Monitor.Zebra Settings", "Open the Zebra Settings dialog."),
    (35707, "FieldMonitor.MonitorSettings", "Field Monitor.Monitor Settings", "Open the Monitor Settings dialog."),
    (35708, "FieldMonitor.MPEGDecompressionDialog", "Field Monitor.HDV Live Monitoring Dialog",
     "Open the HDV Live Monitoring dialog."),
    (39012, "FieldMonitor.SafeArea", "Field Monitor.Safe Area", "Toggle Safe Area on/off."),
    (39013, "FieldMonitor.SlaveRecording", "Field Monitor.Remote Control Recording",
     "Toggle Remote Control Recording on/off."),
    (39014, "FieldMonitor.GrabStillImage", "Field Monitor.Grab Still Image",
     "Grab a still image of the current frame."),
    (39015, "FieldMonitor.Zebra1Mode", "Field Monitor.Zebra 1", "Toggle Zebra 1 on/off."),
    (39016, "FieldMonitor.Zebra2Mode", "Field Monitor.Zebra 2", "Toggle Zebra 2 on/off."),
    (39017, "FieldMonitor.Calibration", "Field Monitor.Calibration", "Toggle Calibration on/off."),
    (39018, "FieldMonitor.Split", "Field Monitor.Split", "Toggle Split on/off."),
    (39101, "FieldMonitor.Onionskin", "Field Monitor.Split Screen Opacity, Toggle",
     "Toggle Onionskin between setpoint and full opacity."),
    (39102, "FieldMonitor.IncreaseOnionskinOpacity", "Field Monitor.Split Screen Opacity, Increase",
     "Increase the split screen opacity."),
    (39103, "FieldMonitor.DecreaseOnionskinOpacity", "Field Monitor.Split Screen Opacity, Decrease",
     "Decrease the split screen opacity."),
    (39104, "FieldMonitor.MonitorAspectRatioAuto", "Field Monitor.Monitor Aspect Ratio - Auto",
     "Set the monitor aspect ratio to Auto."),
    (39105, "FieldMonitor.MonitorAspectRatio43", "Field Monitor.Monitor Aspect Ratio - 4:3",
     "Set the monitor aspect ratio to 4:3."),
    (39106, "FieldMonitor.MonitorAspectRatio169", "Field Monitor.Monitor Aspect Ratio - 16:9",
     "Set the monitor aspect ratio to 16:9."),
    (39107, "FieldMonitor.Letterbox", "Field Monitor.Letterbox", "Toggle Letterbox on/off."),
    (39108, "FieldMonitor.Grid", "Field Monitor.Grid", "Toggle Grid on/off."),
    (39109, "FieldMonitor.MPEGResolution", "Field Monitor.HDV Resolution",
     "Toggle HDV Resolution between Half/Full."),
    (39110, "FieldMonitor.MPEGFrames", "Field Monitor.HDV Framerate",
     "Cycle HDV Framerate between Full/Medium/Low."),
    # Audio
    (39111, "Audio.ClearClippingAlert", "Audio.Clear Clipping Alert", "Clear the audio clipping alert."),
    (39112, "Audio.CameraMute", "Audio.Mute Pass-Through to Speakers",
     "Toggle the Mute Pass-Through to Speakers on/off."),
]

# Commands whose key repeats while held.
REPEATABLE = {39004, 39005}

# Localisation keys that depart from "Cmd/<name>" and "<name>CmdDesc":
# id -> (display key or None, description key or None).
KEY_EXCEPTIONS = {
    35258: (None, "Project.ClearTimestampCmdDesc"),
    35702: (None, "Record/Playback.PlaybackModeCmdDesc"),
    35817: ("Cmd/Project.StartClipAnalysis", "Project.StartClipAnalysisCmdDesc"),
    35834: ("Cmd/Project.SmallThumbnails", "Project.SmallThumbnailsCmdDesc"),
    35835: ("Cmd/Project.MediumThumbnails", "Project.MediumThumbnailsCmdDesc"),
    39113: ("Cmd/PanelFocus/ToggleMaximizeActiveFrameCmdName", "Cmd/PanelFocus/ToggleMaximizeActiveFrameCmdDesc"),
    39116: ("Cmd/PanelFocus/FocusNextTabPanelCmdName", "Cmd/PanelFocus/FocusNextTabPanelCmdDesc"),
    39117: ("Cmd/PanelFocus/FocusPreviousTabPanelCmdName", "Cmd/PanelFocus/FocusPreviousTabPanelCmdDesc"),
    39118: ("Cmd/PanelFocus/CloseTabPanelCmdName", "Cmd/PanelFocus/CloseTabPanelCmdDesc"),
    39200: (None, "Menus.ProjCmdDesc"),
}

# Commands the menus and the application use that the registry does not list:
# they have no registry name and take no shortcut, so they are named here for
# the code alone. (id, constant name without its "k")
UNREGISTERED = [
    (35001, "HelpAbout"),
    (35103, "FileOpenRecentFirst"),  # also the "no recent projects" item
    (35112, "FileOpenRecentLast"),
    (35113, "FileOpenProjectFolder"),
    (35118, "FileImportScript"),
    (35119, "FileExportSchema"),
    (35120, "FileImportSchema"),
    (35121, "FileGoToPlotwell"),
    (35122, "FileImportClips"),
    (35123, "FileExportFilteredShotList"),
    (35124, "FileExportSelectedShotList"),
    (35125, "FileExportSubproject"),
    (35150, "FileExportMenu"),
    (35151, "FileOpenRecentMenu"),
    (35152, "FileImportMenu"),
    (35201, "EditCut"),
    (35202, "EditCopy"),
    (35203, "EditPaste"),
    (35204, "PreferencesRecording"),
    (35205, "PreferencesQualityMonitoring"),
    (35206, "PreferencesFileHandling"),
    (35207, "PreferencesUnlistedPageA"),  # ids that name none of the dialog's pages
    (35210, "PreferencesStillImages"),
    (35213, "PreferencesUnlistedPageB"),
    (35214, "PreferencesUnlistedPageC"),
    (35215, "EditCameraDateTime"),
    (35216, "LocalizationTesting"),
    (35510, "WorkspaceNew"),
    (35512, "WorkspaceDelete"),
    (35513, "WorkspaceRevert"),
    (35520, "WindowUnlisted"),  # enabled, and handled by nobody
    (35603, "HelpUsageData"),
    (35813, "ProjectRenumberOrder"),
    (35815, "ProjectLinkMedia"),
    (35831, "ProjectThumbnailsSmall"),
    (35832, "ProjectThumbnailsMedium"),
    (35833, "ProjectThumbnailsLarge"),
    (35836, "ProjectThumbnailsSmallest"),
    (39114, "TransportStop"),  # Stop as the transport controls take it, with no key of its own
]


def constant_name(registry_name):
    """"Record/Playback.Play/Pause" -> "RecordPlaybackPlayPause"."""
    return "".join(ch for ch in registry_name if ch.isalnum())
