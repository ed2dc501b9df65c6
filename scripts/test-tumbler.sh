#!/usr/bin/env bash
# Thumbnails as Xfce makes them: tumbler (Thumbnailer1 on a private D-Bus session) is asked, in one
# request, for every test document that has a picture and for some that have none. Its desktop-file
# plug-in runs `vistrel thumbnail` from the installed .thumbnailer entry on an output file it made
# and keeps open, then reads the picture back through that stream. Every document with a picture
# must get a valid cache entry, and every one without must be reported as failed, not hang.
# Prints "N passed, M failed" last.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
tumblerd="$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -1)"
if [ -z "$tumblerd" ] || ! command -v dbus-run-session >/dev/null ||
    ! /usr/bin/python3 -c "import gi; from gi.repository import Gio" 2>/dev/null; then
    echo "tumbler, dbus-daemon and python3-gi are needed (./run installs them)"
    echo "0 passed, 1 failed"
    exit 1
fi
scratch="$(mktemp -d /tmp/vistrel-tumbler-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

# Installed as a user would, under a prefix of its own: the .thumbnailer entry and the MIME types.
# VISTREL_PREFIX=/usr tests an install already there instead (the package's).
prefix="${VISTREL_PREFIX:-$scratch/prefix}"
if [ -z "${VISTREL_PREFIX:-}" ]; then
    "$build/vistrel" install --prefix "$prefix" >/dev/null ||
        { echo "vistrel install --prefix failed"; echo "0 passed, 1 failed"; exit 1; }
fi

mkdir -p "$scratch/documents/with" "$scratch/documents/without" "$scratch/home"
corpus="$top/tests/corpus"
cp "$corpus"/eps/*.eps "$corpus/ai/BlueSquare.ai" "$corpus/indd/testINDD.indd" "$scratch/documents/with/"
cp "$corpus/ai/fixture-adobe-illustrator.pdf" "$scratch/documents/with/Poster (final) v2.ai"
cp "$corpus/indd/Neddy_Flyer_HeatherRyan.indd" "$scratch/documents/without/"
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 0 0\n' >"$scratch/documents/without/empty.eps"

export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share"
timeout -s KILL 300 dbus-run-session -- /usr/bin/python3 - "$scratch/documents" <<'EOF'
import hashlib, os, struct, sys, zlib
from gi.repository import Gio, GLib

passed = failed = 0
def check(ok, what):
    global passed, failed
    print(('ok   ' if ok else 'FAIL ') + what)
    if ok: passed += 1
    else: failed += 1

def png_texts(path):
    """The tEXt chunks of a whole, CRC-checked PNG, or None when it is not one."""
    data = open(path, 'rb').read()
    if not data.startswith(b'\x89PNG\r\n\x1a\n'):
        return None
    texts, at, ended = {}, 8, False
    while at + 12 <= len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or struct.unpack('>I', data[at + 8 + length:at + 12 + length])[0] != zlib.crc32(kind + body):
            return None
        if kind == b'tEXt':
            key, _, value = body.partition(b'\0')
            texts[key.decode('latin-1')] = value.decode('latin-1')
        ended = kind == b'IEND'
        at += 12 + length
    return texts if ended else None

root = sys.argv[1]
documents = {kind: sorted(os.path.join(root, kind, name) for name in os.listdir(os.path.join(root, kind)))
             for kind in ('with', 'without')}
uris = [Gio.File.new_for_path(path).get_uri() for kind in ('with', 'without') for path in documents[kind]]
mime_types = [Gio.content_type_get_mime_type(Gio.File.new_for_uri(uri).query_info(
    'standard::content-type', Gio.FileQueryInfoFlags.NONE, None).get_content_type()) for uri in uris]
for uri, mime in zip(uris, mime_types):
    print(f'     {mime:40} {uri}')

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
ready, errors, finished = set(), {}, []
loop = GLib.MainLoop()
def on_signal(connection, sender, path, interface, name, parameters):
    values = parameters.unpack()
    if name == 'Ready':
        ready.update(values[1])
    elif name == 'Error':
        for uri in values[1]:
            errors[uri] = values[3]
    elif name == 'Finished':
        finished.append(values[0])
        loop.quit()
bus.signal_subscribe(None, 'org.freedesktop.thumbnails.Thumbnailer1', None, '/org/freedesktop/thumbnails/Thumbnailer1',
                     None, Gio.DBusSignalFlags.NONE, on_signal)
handle = bus.call_sync('org.freedesktop.thumbnails.Thumbnailer1', '/org/freedesktop/thumbnails/Thumbnailer1',
                       'org.freedesktop.thumbnails.Thumbnailer1', 'Queue',
                       GLib.Variant('(asasssu)', (uris, mime_types, 'normal', 'default', 0)),
                       GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 60000, None).unpack()[0]
GLib.timeout_add_seconds(240, loop.quit)
loop.run()
check(handle in finished, 'tumbler finished the request')

cache = os.path.join(os.environ['XDG_CACHE_HOME'], 'thumbnails', 'normal')
for path in documents['with']:
    uri = Gio.File.new_for_path(path).get_uri()
    entry = os.path.join(cache, hashlib.md5(uri.encode()).hexdigest() + '.png')
    texts = png_texts(entry) if os.path.exists(entry) else None
    check(uri in ready and texts is not None and texts.get('Thumb::URI') == uri,
          f'a valid thumbnail of {os.path.basename(path)}' + (f' (tumbler: {errors[uri]})' if uri in errors else ''))
for path in documents['without']:
    uri = Gio.File.new_for_path(path).get_uri()
    check(uri in errors and uri not in ready, f'{os.path.basename(path)} reported as having no thumbnail')
print(f'{passed} passed, {failed} failed')
sys.exit(1 if failed else 0)
EOF
status=$?
[ $status -eq 137 ] && { echo "tumbler did not answer within 300 s"; echo "0 passed, 1 failed"; }
exit $status
