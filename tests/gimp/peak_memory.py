"""Peak memory of one filter run on a large layer in headless GIMP: the peak resident size
(VmHWM) of the plug-in, its guardian and velloway-host under Wine, and GIMP's largest resident
size before and during the run (sampled every 0.1 s).
Not a test: it prints figures. Usage (after a build):
  python3 tests/gimp/peak_memory.py build-x64 [SIDE] [MODULE]    (8000 and Swapeye by default)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-x64")
side = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
module = sys.argv[3] if len(sys.argv) > 3 else "Swapeye"
work = tempfile.mkdtemp(prefix="gimp-peak-", dir=build)
home = os.path.join(work, "home")
os.makedirs(os.path.join(home, ".config", "GIMP", "2.10", "plug-ins"))
shutil.copy(os.path.join(build, "gimp", "velloway-gimp"), os.path.join(home, ".config", "GIMP", "2.10", "plug-ins"))
os.makedirs(os.path.join(work, "tmp"))

# A layer of noise (every pixel different, so no stage can compress it away), filtered whole.
script = """(let* ((img (car (gimp-image-new %d %d RGB)))
         (layer (car (gimp-layer-new img %d %d RGB-IMAGE "noise" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img layer 0 0)
  (gimp-image-undo-disable img)
  (plug-in-plasma RUN-NONINTERACTIVE img layer 7 7.0)
  (plug-in-rgb-noise RUN-NONINTERACTIVE img layer TRUE FALSE 0.3 0.3 0.3 0)
  (gimp-image-undo-enable img)
  (gimp-message "velloway-peak filtering")
  (plug-in-velloway-%s RUN-NONINTERACTIVE img layer)
  (gimp-message "velloway-peak done"))""" % (side, side, side, side, module.lower())
peaks = {}
phase = {"filtering": False}


def kind(argv):
    joined = " ".join(argv)
    if "--velloway-guardian" in joined:
        return "guardian"
    if argv and argv[0].endswith("velloway-gimp"):
        return "plug-in"
    if "velloway-host.exe" in joined and not joined.startswith("start.exe"):
        return "velloway-host (Wine)"
    if argv and os.path.basename(argv[0]).startswith("gimp-console"):
        return "GIMP"
    return None


def sample(stop):
    while not stop.is_set():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
                what = kind(argv)
                if what is None or (what != "GIMP" and work not in " ".join(argv) and what != "velloway-host (Wine)"):
                    continue
                if what == "velloway-host (Wine)" and "layer.png" not in " ".join(argv):
                    continue
                # GIMP made the layer before: its own peak is what it holds while the filter runs.
                field = "VmRSS:" if what == "GIMP" else "VmHWM:"
                if what == "GIMP" and not phase["filtering"]:
                    field = "VmRSS:"
                    what = "GIMP before the filter"
                with open("/proc/%s/status" % pid) as f:
                    for line in f:
                        if line.startswith(field):
                            peaks[what] = max(peaks.get(what, 0), int(line.split()[1]))
            except OSError:
                pass
        time.sleep(0.1)


stop = threading.Event()
sampler = threading.Thread(target=sample, args=(stop,))
sampler.start()
started = time.monotonic()
gimp = subprocess.Popen(["gimp-console-2.10", "-i", "-d", "-f", "-b", script, "-b", "(gimp-quit 0)"],
                        env=dict(os.environ, HOME=home, TMPDIR=os.path.join(work, "tmp")),
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
log = []
for raw in gimp.stdout:
    line = raw.decode(errors="replace")
    log.append(line)
    if "velloway-peak filtering" in line:
        phase["filtering"] = True
        filter_start = time.monotonic()
    if "velloway-peak done" in line:
        filter_end = time.monotonic()
        phase["filtering"] = False
gimp.wait()
stop.set()
sampler.join()
if not any("velloway-peak done" in l for l in log):
    sys.stdout.write("".join(log[-30:]))
    sys.exit(1)
print("%s on a %dx%d RGB layer (%d MiB of pixels): %.1f s in the plug-in" % (
    module, side, side, side * side * 3 // 2 ** 20, filter_end - filter_start))
for key in sorted(peaks):
    print("  peak resident %-28s %6d MiB" % (key + ":", peaks[key] // 1024))
shutil.rmtree(work)
