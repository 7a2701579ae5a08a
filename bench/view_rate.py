#!/usr/bin/env python3
"""make bench: the frames a second `panelhost view` keeps with a panel of 200 gauges.

  view_rate.py PANELHOST.exe LEVELWIN.gau BRAKECUE.gau PANEL.bmp

The panel is the one panel_bench measures: 100 pairs of renamed copies of the two modules,
each pair the sample window at a quarter of its size, eight pairs a row (1760 x 858). A
scenario ramps the readout's value so that every altitude select draws a new text each
frame. The view runs on an X server of the bench's own, in a Wine prefix of its own (the
build's registry copied, its drive_c shared), with --trace, which writes a line a frame:
the rate is the frames the trace gained over a few seconds. The goal, 18 frames a second
(the panel's rate), is reported PASS or FAIL; the bench fails only when it cannot run.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
import wine_display  # noqa: E402

PANELHOST, LEVELWIN, BRAKECUE, BITMAP = (os.path.abspath(a) for a in sys.argv[1:5])
GAUGES = 200
RATE = 18
SECONDS = 5


def panel_cfg(pairs):
    columns, rows = min(pairs, 8), (pairs + 7) // 8
    lines = ['[Window00]', 'file=panel_background.bmp', 'size_mm=%d,%d' % (columns * 220, rows * 66)]
    for i in range(pairs):
        x, y = i % 8 * 220, i // 8 * 66
        lines.append('gauge%02d=vexa_levelwin%03d,%d,%d,132' % (2 * i, i, x + 4, y + 7))
        lines.append('gauge%02d=vexa_brakecue%03d,%d,%d,75' % (2 * i + 1, i, x + 141, y + 4))
    return '\n'.join(lines) + '\n'


def main():
    base_prefix = os.environ['WINEPREFIX']
    work = tempfile.mkdtemp(prefix='view_rate.')
    prefix = os.path.join(work, 'prefix')
    xvfb = view = None
    try:
        wine_display.own_prefix(base_prefix, prefix)
        panel = os.path.join(work, 'panel')
        os.makedirs(panel)
        shutil.copy(BITMAP, os.path.join(panel, 'panel_background.bmp'))
        for i in range(GAUGES // 2):
            shutil.copy(LEVELWIN, os.path.join(panel, 'vexa_levelwin%03d.gau' % i))
            shutil.copy(BRAKECUE, os.path.join(panel, 'vexa_brakecue%03d.gau' % i))
        with open(os.path.join(panel, 'panel.cfg'), 'w') as f:
            f.write(panel_cfg(GAUGES // 2))
        with open(os.path.join(panel, 'ramp.scenario'), 'w') as f:
            f.write('at 0 ramp 109 from 0 to 90000 over 60s\nend at 60s\n')

        try:
            xvfb, display = wine_display.start_xvfb('2048x1200x24', 30)
        except RuntimeError as e:
            sys.exit('view_rate: %s' % e)
        env = dict(os.environ, DISPLAY=display, WINEPREFIX=prefix, WINEDEBUG='-all')
        trace = os.path.join(work, 'trace.txt')
        view = subprocess.Popen(['wine', PANELHOST, 'view', 'panel.cfg', '--scenario', 'ramp.scenario', '--trace', trace],
                                cwd=panel, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def frames():
            try:
                with open(trace, 'rb') as f:
                    return f.read().count(b'\n')
            except FileNotFoundError:
                return 0

        end = time.monotonic() + 120
        while frames() < 2 * RATE:  # past loading and the first frames
            if view.poll() is not None:
                sys.exit('view_rate: panelhost view ended with %d: %s' % (view.returncode, view.stderr.read().decode()))
            if time.monotonic() > end:
                sys.exit('view_rate: panelhost view drew no frames within 120 s')
            time.sleep(0.05)
        start, first = time.monotonic(), frames()
        time.sleep(SECONDS)
        rate = (frames() - first) / (time.monotonic() - start)
        # The window's clock skips a frame it misses rather than making it up: 95% keeps the rate.
        print('\n%-48s %10s %10s' % ('panelhost view, %d gauges, 1760x858' % GAUGES, 'frames/s', 'goal'))
        print('%-48s %10.1f %10s  %s' % ('frames a second over %d s' % SECONDS, rate, '>= %.1f' % (RATE * 0.95),
                                         'PASS' if rate >= RATE * 0.95 else 'FAIL'))
        if rate < RATE * 0.95:
            print('goal missed: the view does not keep the panel rate with %d gauges' % GAUGES)
    finally:
        if view and view.poll() is None:
            view.send_signal(signal.SIGTERM)
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=prefix), stderr=subprocess.DEVNULL)
        if view:
            try:
                view.wait(10)
            except subprocess.TimeoutExpired:
                view.kill()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
