#!/usr/bin/env python3
"""A project file cut short or replaced by another program while `tilora-cli export` reads it.

Each case starts an export with its progress on a terminal (a pty), stops the program once the
progress reaches the case's point, changes the project file in place (`: > file`, a cut to half
its size, or `cp other file`), lets the program go on, and expects exit code 1 with a message that
names the project, no signal, and no output file (not even a temporary one) in the folder.

Usage: export_changed_project_test.py TILORA_CLI [PAPER [DPI]]   (default A5 at 300 DPI)
Needs ImageMagick's convert for the photos.
"""
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile

PROGRESS = re.compile(rb"Export:\s*(\d+) %")


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def make_project(cli, work, paper, name, seed):
    photos = []
    for i, (size, colours) in enumerate([("3000x2000", "#c04020-#2040c0"),
                                         ("2000x3000", "#30a050-#e0d020"),
                                         ("2400x2400", "#202020-#f0f0f0")]):
        path = os.path.join(work, "%s%d.jpg" % (name, i))
        if not os.path.exists(path):
            # Noise makes the JPEGs large, so the export keeps reading the file as it goes.
            subprocess.run(["convert", "-size", size, "gradient:" + colours,
                            "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "92", path],
                           check=True)
        photos.append(path)
    project = os.path.join(work, name + ".tilora")
    subprocess.run([cli, "collage", "-o", project, "--paper", paper, "--seed", str(seed)] + photos,
                   check=True, stdout=subprocess.DEVNULL)
    return project


def export_while_changing(cli, project, out, dpi, point, change):
    master, slave = pty.openpty()
    process = subprocess.Popen([cli, "export", project, out, "--dpi", dpi],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    changed = False
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the program closed its end
            break
        if not chunk:
            break
        seen += chunk
        if not changed:
            reached = [int(m) for m in PROGRESS.findall(seen)]
            if reached and max(reached) >= point:
                # Held still while the file changes under it, so the point is where it was.
                os.kill(process.pid, signal.SIGSTOP)
                change()
                changed = True
                os.kill(process.pid, signal.SIGCONT)
    os.close(master)
    status = process.wait()
    return status, changed, seen.decode("utf-8", "replace")


def main():
    if len(sys.argv) < 2:
        fail("usage: export_changed_project_test.py TILORA_CLI [PAPER [DPI]]")
    cli = sys.argv[1]
    paper = sys.argv[2] if len(sys.argv) > 2 else "A5"
    dpi = sys.argv[3] if len(sys.argv) > 3 else "300"
    work = tempfile.mkdtemp()
    try:
        original = make_project(cli, work, paper, "trip", 1)
        other = make_project(cli, work, paper, "other", 2)
        outputs = os.path.join(work, "out")

        def emptied(path):
            return lambda: open(path, "wb").close()

        def halved(path):
            return lambda: os.truncate(path, os.path.getsize(path) // 2)

        def replaced(path):
            return lambda: shutil.copyfile(other, path)

        cases = [(10, "emptied", emptied), (50, "cut to half its size", halved),
                 (80, "emptied", emptied), (50, "replaced by another project", replaced)]
        for point, what, how in cases:
            label = "%s at %d %%" % (what, point)
            project = os.path.join(work, "export.tilora")
            shutil.copyfile(original, project)
            shutil.rmtree(outputs, ignore_errors=True)
            os.mkdir(outputs)
            out = os.path.join(outputs, "page.png")
            status, changed, stderr = export_while_changing(cli, project, out, dpi, point,
                                                            how(project))
            if not changed:
                fail("%s: the export never reported %d %%: %s" % (label, point, stderr))
            if status < 0:
                fail("%s: killed by signal %d" % (label, -status))
            if status != 1:
                fail("%s: exit code %d, expected 1: %s" % (label, status, stderr))
            if project not in stderr:
                fail("%s: the message does not name the project: %s" % (label, stderr))
            left = os.listdir(outputs)
            if left:
                fail("%s: files left behind: %s" % (label, left))
            said = [line.strip() for line in re.split(r"[\r\n]+", stderr)
                    if line.strip() and not PROGRESS.match(line.strip().encode())]
            print("%s: exit 1, %s" % (label, said[-1] if said else ""))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")


if __name__ == "__main__":
    main()
