#!/usr/bin/env python3
"""The view window as a user meets it: the test app (view_window_test_app.cpp) under Wine,
on an X server of the test's own, driven with the pointer by xdotool and looked at with xwd.

  view_test.py VIEW_WINDOW_TEST_APP.exe [PANELHOST.exe PANEL.CFG LEVELWIN.gau BRAKECUE.gau PANEL.bmp CRASHING.gau]

Each screenshot shows the frame number in its picture; the picture must equal, pixel for
pixel, what the app's trace says it drew at that frame (its hash), and what that frame's
state should look like. The pointer over the area must give the hand cursor, a held press
must count once a frame, a press released off the window must still end, closing the
window must end the app with 0 and leave none of its processes, and a driver that throws
must close the window and reach the app as its error.

Given panelhost, `panelhost view` of the sample panel as a person uses it: the knob's right
half held with the knob's rules, the readout shown pixel for pixel the one `panelhost
render` draws for the value the view's trace gives token 109 (and the whole window the one
`panelhost panel` composes for it), a scenario's values and its hold of the knob played at
their frames, Alt+F4 ending it with 0 and leaving no process; and a
module whose update crashes staying on in the window, its one line said, ending with 6.

The app runs in a Wine prefix of the test's own (the build's registry copied, its drive_c
shared): the build's prefix is used by tests with no display at the same time, and the
desktop of a Wine server started without one cannot show a window. That server, the app
and the X server are ended by their process ids or their prefix, whatever happens.
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'support'))
import png_pixels  # noqa: E402
import wine_display  # noqa: E402

APP = os.path.abspath(sys.argv[1])
VIEW = [os.path.abspath(a) for a in sys.argv[2:8]]  # panelhost, the sample panel, its modules and bitmap, a crashing module
TITLE = 'view window test'
# The app's picture (see draw() in the app).
WIDTH, HEIGHT = 160, 100
AREA = (100, 40, 50)  # left, top, size
WAIT = 20  # seconds, at most, for anything the test waits for

failures = []


def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    failures.append(message)


class Timeout(Exception):
    pass


def wait_for(condition, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout('waited %d s for %s' % (timeout, what))
        time.sleep(0.05)


# The picture the app draws for a frame's state, as rows of 0xRRGGBB.
def model(frame, counter, over, held):
    picture = [[0x202020] * WIDTH for _ in range(HEIGHT)]

    def fill(x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            picture[y][x0:x0 + w] = [colour] * w

    for value, y, one in ((frame, 4, 0xffffff), (counter, 16, 0x40ff40)):
        for i in range(16):
            fill(4 + i * 9, y, 8, 8, one if (value & 0xffff) >> (15 - i) & 1 else 0x404040)
    left, top, size = AREA
    fill(left, top, size, size, 0xffc040 if held else 0x60a0ff if over else 0x3060c0)
    return picture


def fnv1a(picture):
    h = 2166136261
    for row in picture:
        for p in row:
            for b in range(4):
                h = ((h ^ (p >> (8 * b) & 0xff)) * 16777619) & 0xffffffff
    return h


def decode_xwd(data):
    """An xwd dump of a TrueColor window: (width, height, rows of 0xRRGGBB)."""
    for order in '><':
        header = struct.unpack(order + '25I', data[:100])
        if header[1] == 7:
            break
    else:
        raise ValueError('not an XWD file of version 7')
    (header_size, _, pixmap_format, _, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line,
     _, red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if pixmap_format != 2 or bits_per_pixel != 32:
        raise ValueError('XWD format %d at %d bits a pixel, expected a 32-bit ZPixmap' % (pixmap_format, bits_per_pixel))
    start = header_size + 12 * ncolors
    pixel_order = '<' if byte_order == 0 else '>'

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        values = struct.unpack(pixel_order + '%dI' % width, line)
        rows.append([channel(v, red_mask) << 16 | channel(v, green_mask) << 8 | channel(v, blue_mask) for v in values])
    return width, height, rows


def png_rows(path):
    """A PNG drawn by panelhost, as rows of 0xRRGGBB."""
    width, height, bpp, data = png_pixels.pixels(path)
    return [[data[(y * width + x) * bpp] << 16 | data[(y * width + x) * bpp + 1] << 8 | data[(y * width + x) * bpp + 2]
             for x in range(width)] for y in range(height)]


def main():
    base_prefix = os.environ['WINEPREFIX']
    work = tempfile.mkdtemp(prefix='view_test.')
    prefix = os.path.join(work, 'prefix')
    trace_path = os.path.join(work, 'trace.txt')
    xvfb = None
    apps = []
    wine_env = None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('ended by SIGTERM'))
    try:
        if not os.path.exists(os.path.join(base_prefix, '.panelhost-ready')):
            raise SystemExit('the build\'s Wine prefix %s is not made: run the tests through tools/with-wine' % base_prefix)
        wine_display.own_prefix(base_prefix, prefix)
        try:
            xvfb, display = wine_display.start_xvfb('1024x768x24', WAIT)
        except RuntimeError as e:
            raise Timeout(str(e))

        x_env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'DISPLAY': display}
        wine_env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        wine_env.update(DISPLAY=display, WINEPREFIX=prefix, WINEDEBUG='-all')

        def xdotool(*args, check=True):
            result = subprocess.run(['xdotool'] + [str(a) for a in args], env=x_env, capture_output=True, text=True,
                                    timeout=WAIT)
            if check and result.returncode != 0:
                raise RuntimeError('xdotool %s: exit code %d: %s' % (' '.join(map(str, args)), result.returncode,
                                                                      result.stderr.strip()))
            return result.stdout

        def start(*args):
            with open(os.path.join(work, 'app.out'), 'w') as out, open(os.path.join(work, 'app.err'), 'w') as err:
                started = subprocess.Popen(['wine', APP, 'trace.txt'] + list(args), cwd=work, env=wine_env,
                                           stdout=out, stderr=err)
            apps.append(started)
            return started

        def app_said():
            with open(os.path.join(work, 'app.err')) as f:
                return f.read().strip()

        def frames():
            try:
                with open(trace_path) as f:
                    lines = [line.split() for line in f if line.endswith('\n')]
            except FileNotFoundError:
                return []
            return [{k: int(v, 16) if k == 'hash' else int(v) for k, v in (f.split('=') for f in line)}
                    for line in lines]

        def window_of(app):
            def found():
                if app.poll() is not None:
                    raise RuntimeError('the app ended with %d before its window showed: %s'
                                       % (app.returncode, app_said()))
                return xdotool('search', '--name', '^%s$' % TITLE, check=False).split()
            return wait_for(found, 'the window "%s"' % TITLE)[0]

        app = start()
        window = window_of(app)
        wait_for(lambda: len(frames()) >= 3, 'three frames in the trace')

        geometry = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', window).split())
        if int(geometry['WIDTH']) != WIDTH or int(geometry['HEIGHT']) <= HEIGHT:
            fail('the window is %sx%s, expected %d wide and a status line below the %d rows of the picture'
                 % (geometry['WIDTH'], geometry['HEIGHT'], WIDTH, HEIGHT))

        def check_shown(what):
            """The window's picture against the traced frame its frame number names."""
            shot = subprocess.run(['xwd', '-id', window, '-silent'], env=x_env, capture_output=True, timeout=WAIT)
            if shot.returncode != 0:
                return fail('%s: xwd failed: %s' % (what, shot.stderr.decode().strip()))
            width, height, rows = decode_xwd(shot.stdout)
            if width < WIDTH or height < HEIGHT:
                return fail('%s: the screenshot is %dx%d, smaller than the picture' % (what, width, height))
            picture = [row[:WIDTH] for row in rows[:HEIGHT]]
            shown = sum(1 << (15 - i) for i in range(16) if picture[8][8 + i * 9] == 0xffffff)
            matching = [f for f in frames() if f['frame'] & 0xffff == shown]
            if not matching:
                return fail('%s: the window shows frame %d, which the trace does not have' % (what, shown))
            f = matching[-1]
            if fnv1a(picture) != f['hash']:
                fail('%s: the window\'s picture is not what frame %d drew (hash %08x, traced %08x)'
                     % (what, f['frame'], fnv1a(picture), f['hash']))
            expected = model(f['frame'], f['counter'], f['over'], f['held'])
            for y in range(HEIGHT):
                for x in range(WIDTH):
                    if picture[y][x] != expected[y][x]:
                        return fail('%s: frame %d (%s): pixel %d,%d is %06x, expected %06x'
                                    % (what, f['frame'], f, x, y, picture[y][x], expected[y][x]))
            return f

        check_shown('before any input')

        # The pointer over the picture: the hand exactly over the area, each corner and the
        # pixel beyond it. Each move changes the answer, so that its wait shows it was seen.
        left, top, size = AREA
        right, bottom = left + size - 1, top + size - 1
        for x, y, over in ((left + size // 2, top + size // 2, 1), (20, 60, 0), (left, top, 1), (left - 1, top, 0),
                           (right, bottom, 1), (right + 1, bottom, 0), (right, top, 1), (right, top - 1, 0),
                           (left, bottom, 1), (left, bottom + 1, 0), (left + 10, top + 10, 1)):
            xdotool('mousemove', '--window', window, x, y)
            try:
                wait_for(lambda: frames()[-1]['over'] == over and frames()[-1]['hand'] == over,
                         'over=%d and the %s cursor' % (over, 'hand' if over else 'arrow'))
            except Timeout as e:
                fail('pointer at %d,%d: %s; last frame %s' % (x, y, e, frames()[-1]))
        check_shown('the pointer over the area')

        # A held left press counts once, then once a frame; a screenshot while it is held.
        before = frames()[-1]['counter']
        xdotool('mousedown', 1)
        wait_for(lambda: frames()[-1]['held'], 'the press held')
        time.sleep(1)
        held_shot = check_shown('while held')
        if held_shot and not held_shot['held']:
            fail('the screenshot taken while held shows frame %s' % held_shot)
        xdotool('mouseup', 1)
        wait_for(lambda: not frames()[-1]['held'], 'the release')
        trace = frames()
        held = [f for f in trace if f['held']]
        after = trace[-1]['counter']
        if len(held) < 3 or after != before + 1 + len(held):
            fail('held for %d frames, the counter went from %d to %d, expected %d' % (len(held), before, after,
                                                                                     before + 1 + len(held)))
        for a, b in zip(trace, trace[1:]):
            if a['held'] and b['held'] and b['counter'] != a['counter'] + 1:
                fail('frames %d and %d, both held: counter %d then %d' % (a['frame'], b['frame'], a['counter'],
                                                                          b['counter']))
        time.sleep(0.5)
        if frames()[-1]['counter'] != after:
            fail('the counter went on after the release: %d, then %d' % (after, frames()[-1]['counter']))
        check_shown('after the release')

        # A press released with the pointer off the window still ends: the window holds the
        # capture. Then single clicks: the right button on the area counts down once, a
        # press beside the area does nothing.
        xdotool('mousemove', '--window', window, left + 5, top + 5)
        xdotool('mousedown', 1)
        wait_for(lambda: frames()[-1]['held'], 'the second press held')
        xdotool('mousemove', 600, 450)
        time.sleep(0.3)
        xdotool('mouseup', 1)
        try:
            wait_for(lambda: not frames()[-1]['held'], 'the release off the window')
        except Timeout as e:
            fail(str(e))
        for button, x, y, change in ((3, left + 5, top + 5, -1), (1, 20, 60, 0), (3, 20, 60, 0)):
            before, events = frames()[-1]['counter'], frames()[-1]['events']
            xdotool('mousemove', '--window', window, x, y)
            xdotool('click', button)
            wait_for(lambda: frames()[-1]['events'] >= events + 2, 'the click of button %d' % button)
            after = frames()[-1]['counter']
            if after != before + change:
                fail('button %d at %d,%d: the counter went from %d to %d, expected %d' % (button, x, y, before, after,
                                                                                      before + change))
        check_shown('after the clicks')

        # Alt+F4, which the window's default handling turns into its close request.
        xdotool('key', '--window', window, 'alt+F4')
        try:
            code = app.wait(timeout=10)
            if code != 0:
                fail('the app ended with %d after Alt+F4, expected 0: %s' % (code, app_said()))
        except subprocess.TimeoutExpired:
            fail('the app did not end within 10 s of Alt+F4')
        if xdotool('search', '--name', '^%s$' % TITLE, check=False).split():
            fail('the window is still there after Alt+F4')
        left_behind = processes_of(APP, prefix)
        if left_behind:
            fail('processes of the app left behind: %s' % ', '.join(left_behind))

        # A driver that throws on a press: the window closes and the app reports the error,
        # thrown on through the window's message handling, as its one line.
        app = start('18', 'fail-on-press')
        window = window_of(app)
        xdotool('mousemove', '--window', window, left + 5, top + 5)
        xdotool('click', 1)
        try:
            code = app.wait(timeout=WAIT)
            expected = 'error: the driver failed on a press at %d,%d' % (left + 5, top + 5)
            if code != 1 or app_said() != expected:
                fail('a driver that throws: exit code %d and "%s", expected 1 and "%s"' % (code, app_said(), expected))
        except subprocess.TimeoutExpired:
            fail('a driver that throws: the app did not end within %d s' % WAIT)
        if xdotool('search', '--name', '^%s$' % TITLE, check=False).split():
            fail('a driver that throws: the window is still there')

        if VIEW:
            view_panel(work, prefix, x_env, wine_env, xdotool, apps)
    finally:
        for app in apps:
            if app.poll() is None:
                app.kill()
                app.wait()
        if wine_env:  # the prefix's own server, and with it what it still runs
            subprocess.run(['wineserver', '-k'], env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=WAIT)
            subprocess.run(['wineserver', '-w'], env=wine_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=WAIT)
        if xvfb:
            xvfb.terminate()
            try:
                xvfb.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                xvfb.kill()
                xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        sys.exit('%d failures' % len(failures))
    if VIEW:
        print('panelhost view: the held knob, its readout, a crashing gauge and closing as expected')
    print('the view window: pointer, held press, pictures and closing as expected')


def processes_of(program, prefix):
    """The processes running program in the Wine prefix, by /proc."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmdline = f.read()
            with open('/proc/%s/environ' % pid, 'rb') as f:
                environ = f.read().split(b'\0')
        except OSError:
            continue
        if os.path.basename(program).encode() in cmdline and ('WINEPREFIX=' + prefix).encode() in environ:
            found.append(pid)
    return found


def view_panel(work, prefix, x_env, wine_env, xdotool, apps):
    panelhost, sample, levelwin, brakecue, bitmap, crashing = VIEW
    # Where the sample panel puts the altitude select, its readout and its knob's right half.
    gauge_x, gauge_y = 16, 27
    readout = (73, 40, 371, 64)  # in gauge pixels: the string element's box
    knob_right = (439 + 23, 118 + 40)
    trace_path = os.path.join(work, 'view.jsonl')
    err_path = os.path.join(work, 'view.err')

    def panelhost_run(*args):
        return subprocess.run(['wine', panelhost] + list(args), cwd=work, env=wine_env, capture_output=True, text=True,
                              timeout=120)

    def start(*args):
        with open(err_path, 'w') as err:
            started = subprocess.Popen(['wine', panelhost, 'view'] + list(args), cwd=work, env=wine_env,
                                       stdout=subprocess.DEVNULL, stderr=err)
        apps.append(started)
        return started

    def said():
        with open(err_path) as f:
            return f.read().strip()

    def traced():
        try:
            with open(trace_path) as f:
                return [json.loads(line) for line in f if line.endswith('\n')]
        except FileNotFoundError:
            return []

    def window_of(app, title):
        def found():
            if app.poll() is not None:
                raise RuntimeError('view ended with %d before its window showed: %s' % (app.returncode, said()))
            return xdotool('search', '--name', title, check=False).split()
        return wait_for(found, 'the window "%s"' % title)[0]

    def screenshot(window):
        shot = subprocess.run(['xwd', '-id', window, '-silent'], env=x_env, capture_output=True, timeout=WAIT)
        if shot.returncode != 0:
            raise RuntimeError('xwd failed: %s' % shot.stderr.decode().strip())
        return decode_xwd(shot.stdout)[2]

    def readout_shows(rows, value, what):
        """The readout in the screenshot against what render draws for token 109 = value."""
        reference = os.path.join(work, 'readout.png')
        result = panelhost_run('render', levelwin, '--set', '109=%d' % value, '--out', reference)
        if result.returncode != 0:
            return fail('render: exit code %d: %s' % (result.returncode, result.stderr.strip()))
        drawn = png_rows(reference)
        x0, y0, w, h = readout
        wrong = [(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)
                 if rows[gauge_y + y][gauge_x + x] != drawn[y][x]]
        if wrong:
            x, y = wrong[0]
            fail('%s: the readout for token 109 = %d differs from render\'s at %d pixels: gauge pixel %d,%d shows %06x, '
                 'render draws %06x' % (what, value, len(wrong), x, y, rows[gauge_y + y][gauge_x + x], drawn[y][x]))

    def closes(app, window, title, expected):
        xdotool('key', '--window', window, 'alt+F4')
        try:
            code = app.wait(timeout=WAIT)
            if code != expected:
                fail('%s: view ended with %d after Alt+F4, expected %d: %s' % (title, code, expected, said()))
        except subprocess.TimeoutExpired:
            return fail('%s: view did not end within %d s of Alt+F4' % (title, WAIT))
        if xdotool('search', '--name', title, check=False).split():
            fail('%s: the window is still there after Alt+F4' % title)
        left_behind = processes_of(panelhost, prefix)
        if left_behind:
            fail('%s: processes of panelhost left behind: %s' % (title, ', '.join(left_behind)))

    folders = ['--gauges', os.path.dirname(levelwin), '--gauges', os.path.dirname(brakecue), '--bitmaps',
               os.path.dirname(bitmap)]
    rules = ['--rule', 'event 0x10164 adds 100 to token 109', '--rule', 'event 0x10165 adds -100 to token 109']
    title = 'panel.cfg - panelhost view$'
    app = start(sample, *folders, *rules, '--trace', trace_path)
    window = window_of(app, title)
    wait_for(lambda: len(traced()) >= 3, 'three frames in the view\'s trace')
    geometry = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', window).split())
    if int(geometry['WIDTH']) != 880 or int(geometry['HEIGHT']) <= 264:
        fail('the view of the sample is %sx%s, expected 880 wide and a status line below its 264 rows'
             % (geometry['WIDTH'], geometry['HEIGHT']))

    # Held on the knob's right half: the event once a frame, each adding 100.
    xdotool('mousemove', '--window', window, gauge_x + knob_right[0], gauge_y + knob_right[1])
    xdotool('mousedown', 1)
    wait_for(lambda: sum(len(f['events']) for f in traced()) >= 10, 'ten events of the held knob')
    xdotool('mouseup', 1)
    wait_for(lambda: len(traced()) >= 5 and not any(f['events'] for f in traced()[-5:]), 'five frames after the release')
    trace = traced()
    events = [e for f in trace for e in f['events']]
    if any(e['event'] != '0x10164' for e in events):
        fail('the knob\'s right half sent %s, expected only 0x10164' % sorted(set(e['event'] for e in events)))
    values = [f['set']['109'] for f in trace if '109' in f['set']]
    value = values[-1] if values else 0
    if value != 100 * len(events):
        fail('%d events of 0x10164 took token 109 to %s, expected %d' % (len(events), value, 100 * len(events)))
    for f in trace:
        if f['events'] and f['set'].get('109') is None:
            fail('frame %d sent %s but token 109 did not change' % (f['frame'], f['events']))
    rows = screenshot(window)
    readout_shows(rows, value, 'the held knob')
    reference = os.path.join(work, 'panel.png')
    result = panelhost_run('panel', sample, *folders, '--set', '109=%d' % value, '--out', reference)
    if result.returncode != 0:
        fail('panel: exit code %d: %s' % (result.returncode, result.stderr.strip()))
    else:
        composed = png_rows(reference)
        width, height = len(composed[0]), len(composed)
        wrong = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != composed[y][x]]
        if wrong:
            fail('the view with token 109 = %d differs from panel\'s window at %d pixels, the first at %d,%d'
                 % (value, len(wrong), *wrong[0]))
    closes(app, window, title, 0)

    # A scenario: its values at their frames, its hold of the knob (pressed at frame 15,
    # repeated at 16, released at 17), then its rule for a click of the pointer on the knob.
    scenario = os.path.join(work, 'knob.scenario')
    with open(scenario, 'w') as f:
        f.write('event 0x10164 adds 250 to token 109\nat 0 set 109 = 3000\nat 10 set 109 = 4200\n'
                'at 15 hold left gauge00 %d %d for 2\nend at 20\n' % knob_right)
    os.remove(trace_path)
    app = start(sample, *folders, '--scenario', scenario, '--trace', trace_path)
    window = window_of(app, title)
    wait_for(lambda: len(traced()) >= 25, 'frame 25 of the scenario')
    given = [(f['frame'], f['set']['109']) for f in traced() if '109' in f['set'] and f['frame'] < 15]
    if not given or given[0][1] != 3000 or (10, 4200) not in given or len(given) != 2:
        fail('the scenario set token 109 to 3000, then to 4200 at frame 10; the trace says %s' % given)
    held = [(f['frame'], [e['event'] for e in f['events']], f['set'].get('109')) for f in traced() if f['events']]
    if held != [(15, ['0x10164'], 4450), (16, ['0x10164'], 4700)]:
        fail('the scenario\'s hold of the knob\'s right half: expected 0x10164 at frames 15 and 16, taking token 109 '
             'to 4450 and 4700; the trace says %s' % held)
    xdotool('mousemove', '--window', window, gauge_x + knob_right[0], gauge_y + knob_right[1])
    xdotool('click', 1)
    wait_for(lambda: sum(len(f['events']) for f in traced()) > len(held), 'the click')
    wait_for(lambda: not any(f['events'] for f in traced()[-5:]), 'five frames after the click')
    events = sum(len(f['events']) for f in traced())
    value = [f['set']['109'] for f in traced() if '109' in f['set']][-1]
    if value != 4200 + 250 * events:
        fail('the scenario\'s rule: %d events took token 109 to %s, expected %d' % (events, value, 4200 + 250 * events))
    readout_shows(screenshot(window), value, 'the scenario')
    closes(app, window, title, 0)

    # A gauge that crashes in its update: one line, a placeholder, the window on until closed.
    title = os.path.basename(crashing) + ' - panelhost view$'
    app = start(crashing)
    window = window_of(app, title)
    try:
        wait_for(lambda: 'stopped in frame' in said(), 'the crash\'s line')
    except Timeout as e:
        fail('a crashing gauge: %s; stderr: %s' % (e, said()))
    time.sleep(0.5)
    if app.poll() is not None:
        fail('a crashing gauge ended the view with %d: %s' % (app.returncode, said()))
    lines = [line for line in said().splitlines() if 'stopped' in line]
    if len(lines) != 1:
        fail('a crashing gauge: stderr says %s, expected one line' % lines)
    closes(app, window, title, 6)


if __name__ == '__main__':
    main()
