#!/usr/bin/env python3
"""web/build_site.py BUILD SITE, or web/build_site.py --service-worker SITE: makes the web edition's site in SITE around the programs that
BUILD (an Emscripten build folder) holds: the pages, the bundled page scripts, the licenses,
a font cut down to the glyphs of code page 437, the icons, the service worker's list of files
and the pre-compressed copies; or only the service worker, for a site changed since. Every
part is a function below, run in order by main()."""

import gzip
import hashlib
import html
import json
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WEB = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(WEB)
PROGRAMS = {"transfer": "Überweisungsauftrag", "guess": "Zahlenraten", "lotto": "Lottozahlen"}
DEJAVU_COPYRIGHT = "/usr/share/doc/fonts-dejavu-core/copyright"
DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def generate_tables(build):
    """The tables the page shares with the module, printed by the module's own code."""
    path = os.path.join(build, "generated", "console-tables.js")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tables = subprocess.run(["node", os.path.join(build, "bin", "web_tables.js")], check=True,
                            capture_output=True, text=True).stdout
    replace_if_changed(path, tables.encode("utf-8"))
    return path


def replace_if_changed(path, data):
    """`path` made to hold `data` in one step (a reader sees the old bytes or the new, never
    half of them), and left as it is, with its time, when it holds them already."""
    try:
        with open(path, "rb") as old:
            if old.read() == data:
                return
    except FileNotFoundError:
        pass
    staged = tempfile.NamedTemporaryFile(dir=os.path.dirname(path), prefix=".staged-", delete=False)
    try:
        with staged:
            staged.write(data)
        os.chmod(staged.name, 0o644)
        os.replace(staged.name, path)
    except BaseException:
        os.unlink(staged.name)
        raise


def code_page_glyphs(tables):
    """The 256 glyphs of code page 437, as the generated tables give them."""
    for line in open(tables, encoding="utf-8"):
        if line.startswith("export const kCp437Glyphs = '"):
            text = line[len("export const kCp437Glyphs = '"):line.rindex("'")]
            return text.replace("\\'", "'").replace("\\\\", "\\")
    sys.exit("no code page 437 glyphs in " + tables)


def bundle(tables, source, site, name):
    """A page's modules, bundled and minified by esbuild: a program's page loads one script (one
    request, not ten in a row, and a third of the bytes on a slow line). Classic scripts, not
    modules: a page opened from a file runs no module, and must still say that it needs a
    server. UTF-8 kept as such, and no eval (the page's Content-Security-Policy forbids it)."""
    subprocess.run(["esbuild", os.path.join(WEB, source), "--bundle", "--minify", "--format=iife",
                    "--target=es2020", "--charset=utf8", "--legal-comments=none",
                    "--log-level=warning", "--alias:console-tables=" + os.path.abspath(tables),
                    "--outfile=" + os.path.join(site, name)], check=True)


def program_pages(build, site):
    """Each program's module and its page, transfer's with the print sheet."""
    template = open(os.path.join(WEB, "program.html"), encoding="utf-8").read()
    sheet = open(os.path.join(WEB, "sheet.html"), encoding="utf-8").read().rstrip("\n")
    for program, title in PROGRAMS.items():
        for suffix in (".js", ".wasm"):
            shutil.copy(os.path.join(build, "bin", program + suffix), site)
        text = template.replace("@PROGRAM@", program).replace("@TITLE@", title)
        text = text.replace("@SHEET@", sheet if program == "transfer" else "")
        with open(os.path.join(site, program + ".html"), "w", encoding="utf-8") as out:
            out.write(text)


def licenses(site):
    """The licenses of what the site ships: ours and the font's (from the copyright file of the
    Debian package the font comes from: the part for the fonts themselves)."""
    lines, inside = [], False
    for line in open(DEJAVU_COPYRIGHT, encoding="utf-8").read().splitlines():
        if line.startswith("Files: "):
            inside = line == "Files: *"
            continue
        if not inside:
            continue
        if line.startswith((" ", "\t")):
            line = line[1:]
            lines.append("" if line == "." else line)
        else:
            lines.append(line)
    font = "\n".join(lines).strip()
    if "Bitstream" not in font:
        sys.exit("no font license found in " + DEJAVU_COPYRIGHT)
    text = open(os.path.join(WEB, "licenses.html"), encoding="utf-8").read()
    project = open(os.path.join(ROOT, "LICENSE"), encoding="utf-8").read().strip()
    text = text.replace("@PROJECT@", html.escape(project)).replace("@DEJAVU@", html.escape(font))
    with open(os.path.join(site, "licenses.html"), "w", encoding="utf-8") as out:
        out.write(text)


def font(glyphs, site):
    """Every glyph of code page 437 (codes 1 to 31 and 127 show as symbols), nothing else."""
    unicodes = ",".join("U+%04X" % ord(c) for c in sorted(set(glyphs)))
    subprocess.run([sys.executable, "-m", "fontTools.subset", DEJAVU_MONO, "--unicodes=" + unicodes,
                    "--flavor=woff2", "--layout-features=", "--no-hinting", "--desubroutinize",
                    "--drop-tables+=FFTM", "--output-file=" + os.path.join(site, "cp437-mono.woff2")],
                   check=True)


def icon(size, path):
    """The app's icon: a blue PC screen with lines of text and the cursor."""
    blue, grey, white, yellow = (0, 0, 170), (170, 170, 170), (255, 255, 255), (255, 255, 85)
    unit = size / 16
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u, v = x / unit, y / unit
            colour = blue
            # Four lines of text, of different lengths, and the cursor after the last.
            for line, length in ((0, 11), (1, 8), (2, 12), (3, 6)):
                top = 3.5 + line * 2.5
                if top <= v < top + 1.2 and 2.5 <= u < 2.5 + length:
                    colour = white if line == 0 else grey
            if 11 <= v < 12.2 and 9 <= u < 10.5:
                colour = yellow
            row += bytes(colour)
        rows.append(b"\0" + bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def service_worker(site):
    """The service worker keeps every file of the site, each checked against its SHA-256; its
    version is a digest of all of them, so a changed site is a new version. The compressed
    copies (.br, .gz) are the same files."""
    files = sorted(f for f in os.listdir(site)
                   if f != "service-worker.js" and not f.endswith((".br", ".gz")))
    digests = {}
    for name in files:
        digests[name] = hashlib.sha256(open(os.path.join(site, name), "rb").read()).hexdigest()
    version = hashlib.sha256()
    for name in files:
        version.update(name.encode() + b"\0" + digests[name].encode())
    # The site's address itself serves the start page.
    digests = {"./": digests["index.html"], **digests}
    text = open(os.path.join(WEB, "service-worker.js"), encoding="utf-8").read()
    text = text.replace("@VERSION@", version.hexdigest()[:16])
    text = text.replace("@FILES@", json.dumps(digests, indent=1))
    with open(os.path.join(site, "service-worker.js"), "w", encoding="utf-8") as out:
        out.write(text)


def compressed_copies(site):
    """Every text file also pre-compressed, brotli and gzip, for servers that send the best one
    the browser accepts (web/serve.mjs does). Fixed times, so a build gives the same bytes."""
    import brotli  # Debian's python3-brotli; only this step needs it
    for name in sorted(os.listdir(site)):
        if not name.endswith((".html", ".js", ".css", ".wasm", ".webmanifest")):
            continue
        data = open(os.path.join(site, name), "rb").read()
        with open(os.path.join(site, name + ".br"), "wb") as out:
            out.write(brotli.compress(data, quality=11))
        with open(os.path.join(site, name + ".gz"), "wb") as out:
            out.write(gzip.compress(data, compresslevel=9, mtime=0))


def build_into(build, site):
    """Every part of the site, in order, into the empty folder `site`."""
    for name in ("site.css", "index.html", "manifest.webmanifest"):
        shutil.copy(os.path.join(WEB, name), site)
    tables = generate_tables(build)
    bundle(tables, "page.js", site, "program-page.js")
    bundle(tables, "offline.js", site, "offline.js")
    program_pages(build, site)
    licenses(site)
    font(code_page_glyphs(tables), site)
    for size in (192, 512):
        icon(size, os.path.join(site, f"icon-{size}.png"))
    service_worker(site)
    compressed_copies(site)


def put_in_place(staging, site):
    """The site built in `staging` becomes `site`, file by file, while a server may be serving
    it (a second ./run web rebuilds the folder the first one serves): each file is replaced in
    one step, an unchanged one keeps its time (so its validator, and the browsers' copies,
    stay good), and the service worker comes last, once every file it names is there."""
    os.makedirs(site, exist_ok=True)
    names = sorted(os.listdir(staging), key=lambda name: (name.startswith("service-worker.js"), name))
    for name in names:
        new, old = os.path.join(staging, name), os.path.join(site, name)
        if os.path.isfile(old) and filecmp.cmp(new, old, shallow=False):
            continue
        os.chmod(new, os.stat(new).st_mode | 0o644)
        os.replace(new, old)
    for name in set(os.listdir(site)) - set(names):
        gone = os.path.join(site, name)
        if os.path.isdir(gone) and not os.path.islink(gone):
            shutil.rmtree(gone)
        else:
            os.unlink(gone)


def main():
    if sys.argv[1:2] == ["--service-worker"]:
        # A site changed after its build (a test's next version) gets its worker anew.
        service_worker(sys.argv[2])
        return
    build, site = sys.argv[1:]
    site = os.path.abspath(site)
    os.makedirs(os.path.dirname(site), exist_ok=True)
    # Beside the site, so that each file moves into place on the same file system; a folder
    # of its own, so that two builds at once do not write into each other's.
    staging = tempfile.mkdtemp(dir=os.path.dirname(site), prefix=".site-being-built-")
    try:
        build_into(build, staging)
        put_in_place(staging, site)
    finally:
        shutil.rmtree(staging, ignore_errors=True)

if __name__ == "__main__":
    main()
