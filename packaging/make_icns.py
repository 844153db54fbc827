#!/usr/bin/env python3
"""Regenerates quillmere.icns (the macOS bundle icon) from quillmere.svg.

Needs ImageMagick's "convert" to draw the PNGs; the .icns container is
written here, so no macOS tool is needed. Run it after editing the SVG.
"""
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
# Icon types whose payload is a PNG of the given edge length.
TYPES = [(b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]


def png_of(svg, size, folder):
    out = pathlib.Path(folder) / f"{size}.png"
    subprocess.run(["convert", "-background", "none", "-density", "768", str(svg),
                    "-resize", f"{size}x{size}", f"PNG32:{out}"], check=True)
    return out.read_bytes()


def main():
    with tempfile.TemporaryDirectory() as folder:
        chunks = [kind + struct.pack(">I", 8 + len(data)) + data
                  for kind, data in ((kind, png_of(HERE / "quillmere.svg", size, folder))
                                     for kind, size in TYPES)]
    body = b"".join(chunks)
    (HERE / "quillmere.icns").write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    main()
