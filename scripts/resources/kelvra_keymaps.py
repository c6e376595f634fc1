"""The default key maps of the UI locales. Each map has the same mappings;
only the characters that depend on the keyboard layout differ. Read by
make-kelvra-resources."""

C, S, A = "cmdkey", "shift", "alt"


def _mappings(toggle_maximize, prev_thumb, next_thumb, panel_chars):
    m = []

    def add(cmd, key, mods=(), hold=False):
        m.append((cmd, key, tuple(mods), hold))

    add("Edit.Undo", "Z", [C])
    add("Edit.Redo", "Z", [S, C])
    add("Edit.Preferences", ",", [C])
    add("FieldMonitor.Calibration", "C", [A])
    add("FieldMonitor.GrabStillImage", "S", [A])
    add("FieldMonitor.Onionskin", "O", [A])
    add("FieldMonitor.MonitorSettings", "M", [C])
    add("FieldMonitor.ZebraDialog", "Z", [A])
    add("FieldMonitor.MPEGDecompressionDialog", "D", [A])
    add("Help.Help", 7)
    for cmd, ch in zip(["Menus.File", "Menus.Edit", "Menus.Tools", "Menus.Help", "Menus.Project", "Menus.Marker"],
                       "FEWHPM"):
        add(cmd, ch, [A])
    panels = ["PanelFocus.Project", "PanelFocus.FieldMonitor", "PanelFocus.Histogram", "PanelFocus.Vectorscope",
              "PanelFocus.WaveformMonitor", "PanelFocus.Audio", "PanelFocus.MediaBrowser",
              "PanelFocus.CameraSetupAssistant"]
    for cmd, ch in zip(panels, panel_chars):
        add(cmd, ch, [S])
    add("PanelFocus.FocusNextTabPanel", ",", [S, C])
    add("PanelFocus.FocusPreviousTabPanel", ".", [S, C])
    add("PanelFocus.CloseTabPanel", "W", [C])
    add("PanelFocus.ToggleMaximizeActiveFrame", toggle_maximize)
    for cmd, ch in zip(["Project.New", "Project.Open", "Project.ImportContent", "Project.TimestampPlaceholder"],
                       "NOIT"):
        add(cmd, ch, [C])
    for cmd, ch in zip(["Project.CopyMetadata", "Project.DuplicatePlaceholder", "Project.MoveFrom", "Project.MoveTo",
                        "Project.NewShotPlaceholder", "Project.NewTakePlaceholder", "Project.PasteMetadata"],
                       "CDFGSTP"):
        add(cmd, ch, [S, C])
    add("Project.Remove", 35)
    add("Project.Remove", 35, [S, C])
    add("Project.PreviousClip", 44)
    add("Project.NextClip", 45)
    add("Project.PreviousThumbnail", prev_thumb, [S])
    add("Project.NextThumbnail", next_thumb, [S])
    add("File.Exit", "Q", [C])
    add("Record/Playback.Play/Pause", 1)
    add("Record/Playback.PlayCTIToOutPoint", 1, [C])
    add("Record/Playback.Record", 8)
    add("Record/Playback.JumpToBeginning", 36)
    add("Record/Playback.JumpToEnd", 37)
    add("Record/Playback.PreviousFrame", 42)
    add("Record/Playback.PreviousFrame", 42, hold=True)
    add("Record/Playback.NextFrame", 43)
    add("Record/Playback.NextFrame", 43, hold=True)
    add("Record/Playback.PreviousAlert", 42, [C])
    add("Record/Playback.NextAlert", 43, [C])
    for cmd, ch in zip(["Record/Playback.SetInPoint", "Record/Playback.SetOutPoint", "Record/Playback.GoToInPoint",
                        "Record/Playback.GoToOutPoint", "Record/Playback.ClearInPoint",
                        "Record/Playback.ClearOutPoint", "Record/Playback.ClearInOutPoints"], "IOQWDFG"):
        add(cmd, ch)
    for n in range(1, 10):
        add("Pellnote.Pellnote%d" % n, str(n), [C])
    return m


US_PANELS = "12456789"
KEYMAPS = {
    "en_US": _mappings("`", "[", "]", US_PANELS),
    "de_DE": _mappings("#", "\u00f6", "\u00e4", US_PANELS),
    "es_ES": _mappings("\u00e7", "'", "\u00a1", US_PANELS),
    "fr_FR": _mappings(")", "\u00f9", "$", ["&", "\u00e9", "'", "(", "-", "\u00e8", "_", "\u00e7"]),
    "it_IT": _mappings("\u00f9", "\u00f2", "\u00e0", US_PANELS),
    "ja_JP": _mappings("`", "[", "]", US_PANELS),
    "ko_KR": _mappings("`", "[", "]", US_PANELS),
}
