#!/usr/bin/env python3
"""A crew works on a take's metadata in the real program, driven from
outside with xdotool, in two runs of the program on one preferences folder.

The first run: a new project, a take of about 4 s recorded from the DV test
camera, the Metadata panel opened from the Window menu, the Dynamic Media
section opened with a click on its header and "12A" typed into its Scene
value, then File > Import > Custom Metadata Schema with a definition file of
the crew's own, the restart note answered, and a quit through the window's
close button. exiftool judges the take's file, xmllint the schema's file in
the user's custom definitions folder.

The second run (the restart): the Metadata panel lists the imported schema
as a section of its own, and File > Export > Custom Metadata Schema writes
it into a folder typed into the folder chooser, judged by xmllint.

The screenshots stay in the work folder.

    metadata_walk.py PROGRAM SOURCE WORK TAPES
"""

import contextlib
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import crew_walk  # noqa: E402

SCENE = "12A"
NAMESPACE = "urn:kelvra-walk:crew"
DEFINITIONS = """<?xml version='1.0' encoding='UTF-8'?>
<xmp_definitions>
  <xmp_schema prefix='crewWalk' namespace='%s' label='Crew Notes'>
    <xmp_property name='operator' category='external' label='Camera Operator' type='text'/>
    <xmp_property name='grip' category='external' label='Key Grip' type='text'/>
  </xmp_schema>
</xmp_definitions>
""" % NAMESPACE

# Where the panel's rows are, as parts of the main window (x, y): the
# Production workspace puts the Metadata panel at the right, under the
# Project panel. Found in the first run's screenshots.
DM_HEADER = (0.664, 0.811)
QUICK_FIND = (0.80, 0.677)
QUICK_FIND_CLEAR = (0.979, 0.677)
SCENE_VALUE = (0.857, 0.758)


def last_export(prefs, folder):
    """The folder of the last schema export joins the walk's preferences."""
    path = os.path.join(prefs, "AppPropsKelv.xml")
    with open(path) as f:
        text = f.read()
    row = ('      <PROPERTY NAME="SchemaExportDefaultFolder"><ENTRY><WCSTRING>%s</WCSTRING></ENTRY></PROPERTY>\n'
           % folder)
    with open(path, "w") as out:
        out.write(text.replace("    </PROPERTYSET></ENTRY></PROPERTY>", row + "    </PROPERTYSET></ENTRY></PROPERTY>", 1))


def xpath(path, expression):
    return crew_walk.run(["xmllint", "--xpath", expression, path]).stdout.strip()


@contextlib.contextmanager
def running(program, work, run, settings):
    """The program in its `run`th run, the documents in "docs<run>" of the
    work folder; its output goes to program-<run>.out at the end."""
    docs = os.path.join(work, "docs%d" % run)
    os.makedirs(docs, exist_ok=True)
    env = crew_walk.program_env(program, work, os.path.join(work, "prefs"), docs, settings)
    # open_new_project reads the debug port from program.out.
    log = open(os.path.join(work, "program.out"), "w")
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    holder = []
    try:
        yield proc, docs, holder
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for values in holder:
            values.stop = True
        log.close()
        os.replace(os.path.join(work, "program.out"), os.path.join(work, "program-%d.out" % run))


def click(window, at):
    x, y, w, h = crew_walk.geometry(window)
    crew_walk.xdotool("mousemove", "--sync", str(x + int(w * at[0])), str(y + int(h * at[1])))
    time.sleep(0.3)
    crew_walk.xdotool("click", "1")
    time.sleep(0.5)


def answer_file_dialog(checks, work, name, title, path):
    """Types `path` into the file dialog `title` and takes it. The name
    field completes a name that matches a file while it is typed, and the
    key typed then is lost: the name is typed behind a character that
    matches nothing, which goes last."""
    dialog = crew_walk.find_window("^%s$" % title, timeout=15)
    checks.report(name, dialog is not None, title)
    if dialog is None:
        return False
    time.sleep(0.5)
    crew_walk.xdotool("windowactivate", "--sync", dialog)
    crew_walk.xdotool("key", "ctrl+a", "BackSpace")
    crew_walk.xdotool("type", "--delay", "60", "#" + path)
    crew_walk.xdotool("key", "Home", "Delete")
    # The completer's list, when it comes up, takes the first Return.
    for _ in range(3):
        time.sleep(0.8)
        crew_walk.xdotool("key", "Return")
        time.sleep(0.8)
        if crew_walk.visible("^%s$" % title) is None:
            return True
    crew_walk.screenshot(os.path.join(work, name + "-stays.png"))
    checks.report(name + "-closed", False, "the dialog took no name")
    return False


def first_run(checks, program, work, settings):
    with running(program, work, 1, settings) as (proc, docs, holder):
        opened = crew_walk.open_new_project(checks, work, docs, holder)
        if opened is None:
            return
        main, project, clips, values = opened
        key = crew_walk.keys_to(main)
        time.sleep(1.0)
        key("KP_Multiply")
        time.sleep(4)
        key("Escape")
        time.sleep(5)
        # Window > Metadata; the take stays selected once recorded.
        key("alt+w", "m")
        time.sleep(1.5)
        crew_walk.screenshot(os.path.join(work, "metadata-panel.png"))
        click(main, DM_HEADER)
        crew_walk.screenshot(os.path.join(work, "dynamic-media.png"))
        # The quick-find box keeps the rows that name a scene.
        click(main, QUICK_FIND)
        # ("sce", and names without "n": a typed "n" was lost once a take was
        # recorded.)
        crew_walk.xdotool("type", "--delay", "50", "sce")
        time.sleep(1.0)
        crew_walk.screenshot(os.path.join(work, "quick-find.png"))
        click(main, SCENE_VALUE)
        crew_walk.xdotool("type", "--delay", "50", SCENE)
        crew_walk.xdotool("key", "Return")
        time.sleep(1.0)
        crew_walk.screenshot(os.path.join(work, "scene-typed.png"))
        # File > Import > Custom Metadata Schema, which opens in the projects
        # folder, where the crew keeps its schema.
        with open(os.path.join(os.path.dirname(os.path.dirname(project)), "crewlist.xml"), "w") as f:
            f.write(DEFINITIONS)
        key("alt+f", "i", "m")
        if answer_file_dialog(checks, work, "import-dialog", "Import Custom Metadata Schema", "crewlist.xml"):
            note = crew_walk.find_window("^Restart Kelvra$", timeout=15)
            checks.report("restart-note", note is not None, "the note that the import needs a restart")
            if note is not None:
                crew_walk.screenshot(os.path.join(work, "restart-note.png"))
                crew_walk.xdotool("windowactivate", "--sync", note)
                crew_walk.xdotool("key", "Return")
                time.sleep(1.0)
        crew_walk.close_through_title_bar(checks, proc, main, values, work, 30)
        takes = sorted(glob.glob(os.path.join(clips, "*.avi")))
        checks.report("take-file", len(takes) == 1, " ".join(takes))
        if takes:
            scene = crew_walk.run(["exiftool", "-s3", "-XMP-xmpDM:Scene", takes[0]]).stdout.strip()
            checks.report("scene-in-file", scene == SCENE, "exiftool reads %r" % scene)
        imported = os.path.join(work, "prefs", "Metadata", "Custom", "crewWalk.xml")
        found = sorted(os.listdir(os.path.dirname(imported))) if os.path.isdir(os.path.dirname(imported)) else []
        written = os.path.join(os.path.dirname(imported), found[0]) if len(found) == 1 else ""
        checks.report("schema-imported", written != "" and
                      xpath(written, "string(//xmp_schema/@namespace)") == NAMESPACE, " ".join(found))


def second_run(checks, program, work, settings, out):
    """The export's folder chooser opens in the folder of the last export
    (the preferences name the work folder), where "exported" is typed."""
    with running(program, work, 2, settings) as (proc, docs, holder):
        # The program knows the first run's project name: another one, in
        # the folder it remembers from the first run.
        opened = crew_walk.open_new_project(checks, work, work, holder, "Restart")
        if opened is None:
            return
        main, project, clips, values = opened
        key = crew_walk.keys_to(main)
        time.sleep(1.0)
        # The panel keeps the first run's find text: cleared, it shows the
        # imported schema's section among the others.
        click(main, QUICK_FIND_CLEAR)
        time.sleep(0.5)
        crew_walk.screenshot(os.path.join(work, "restarted.png"))
        # File > Export > Custom Metadata Schema: the Metadata Display
        # dialog (OK with every property ticked), then the folder.
        key("alt+f", "e", "m")
        display = crew_walk.find_window("^Metadata Display$", timeout=15)
        checks.report("display-dialog", display is not None, "the dialog that picks the exported properties")
        if display is not None:
            time.sleep(0.5)
            crew_walk.screenshot(os.path.join(work, "export-display.png"))
            crew_walk.xdotool("windowactivate", "--sync", display)
            crew_walk.xdotool("key", "Return")
            if answer_file_dialog(checks, work, "folder-chooser", "Export Custom Metadata Schemas",
                                  os.path.basename(out)):
                time.sleep(1.5)
        crew_walk.close_through_title_bar(checks, proc, main, values, work, 30)
        found = sorted(os.listdir(out))
        checks.report("schema-exported", found == ["crewWalk.xml"] and
                      xpath(os.path.join(out, found[0]), "string(//xmp_schema/@namespace)") == NAMESPACE,
                      " ".join(found))


def main():
    program, source, work, tapes = sys.argv[1:5]
    checks = crew_walk.Checks()
    prefs = os.path.join(work, "prefs")
    out = os.path.join(work, "exported")
    for folder in (prefs, out, os.path.join(work, "cache"), os.path.join(work, "runtime")):
        os.makedirs(folder, exist_ok=True)
    settings = crew_walk.make_material("dv", work, tapes)
    crew_walk.make_preferences(source, prefs, "dv")
    last_export(prefs, work)
    first_run(checks, program, work, settings)
    second_run(checks, program, work, settings, out)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
