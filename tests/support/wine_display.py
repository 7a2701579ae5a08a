"""What the tests and the bench that show a window under Wine need: a Wine prefix of their
own beside the build's, and an X server of their own.

The build's prefix is used at the same time by tests with no display, and the desktop of a
Wine server started without one cannot show a window; so a window runs in a prefix of its
own: the build's registry copied, its drive_c shared, Z: the root. The X server picks a free
display itself (-displayfd, its lock files); whatever $DISPLAY says is not used."""
import os
import select
import shutil
import subprocess
import time


def own_prefix(base_prefix, prefix):
    """Makes the prefix at prefix from the build's one at base_prefix."""
    os.makedirs(os.path.join(prefix, 'dosdevices'))
    for name in ('system.reg', 'user.reg', 'userdef.reg', '.update-timestamp'):
        shutil.copy2(os.path.join(base_prefix, name), prefix)
    os.symlink(os.path.join(base_prefix, 'drive_c'), os.path.join(prefix, 'drive_c'))
    os.symlink('../drive_c', os.path.join(prefix, 'dosdevices', 'c:'))
    os.symlink('/', os.path.join(prefix, 'dosdevices', 'z:'))


def start_xvfb(screen, timeout):
    """An Xvfb of screen ('1024x768x24') and its display (':5'), once it takes connections;
    RuntimeError when it names no display within timeout seconds (it is then ended)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-nolisten', 'tcp', '-screen', '0', screen],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    end = time.monotonic() + timeout
    try:
        while not number.endswith(b'\n'):
            ready, _, _ = select.select([read_end], [], [], max(0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b''
            if not chunk:
                xvfb.kill()
                xvfb.wait()
                raise RuntimeError('Xvfb named no display within %d s (exit code %s)' % (timeout, xvfb.poll()))
            number += chunk
    finally:
        os.close(read_end)
    return xvfb, ':' + number.decode().strip()
