#!/usr/bin/env python3
"""Writes the image decoders' seed files: one with each optional structure a decoder handles, and
the shapes their bounds refuse or cut short (wide palettes, grids of tiny tiles, icon entries sharing
or overlapping bytes, many TIFF pages).

JPEG 2000 seeds wrap the code streams that jpeg2000_streams.c writes (run it first into a folder
and pass that folder) in JP2 boxes: palettes, component mappings, channel definitions, resolution
boxes; main headers with tile grids are written here. JPEG streams that jpeg_streams.c writes into
the same folder become the strips and tiles of JPEG-compressed TIFF pages. ICO, ICNS, GIF, TIFF and
animated PNG seeds are written from scratch here.

  cc -O1 -I/usr/include/openjpeg-2.5 fuzz/seeds/jpeg2000_streams.c -lopenjp2 -o /tmp/j2k_streams
  cc -O1 fuzz/seeds/jpeg_streams.c -ljpeg -o /tmp/jpeg_streams
  /tmp/j2k_streams /tmp/j2k && /tmp/jpeg_streams /tmp/j2k && python3 fuzz/seeds/make_image_seeds.py /tmp/j2k
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
TEST_DATA = os.path.join(ROOT, "tests", "platform", "imageio", "data")


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def seed(name, data, targets=("image", "imaging_decoder")):
    for target in targets:
        write(os.path.join(CORPUS, target), name, data)


def fixture(name, data):
    write(TEST_DATA, name, data)


# ---- PNG ----

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def ihdr(width, height, depth=8, colour=6, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def rgba_rows(width, height, pixel):
    return b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))


def png(width, height, pixel=lambda x, y: (255, 255, 255, 255)):
    return (b"\x89PNG\r\n\x1a\n" + ihdr(width, height) +
            chunk(b"IDAT", zlib.compress(rgba_rows(width, height, pixel))) + chunk(b"IEND", b""))


def png_header_only(width, height):
    """A PNG whose header announces a size its data never holds."""
    return b"\x89PNG\r\n\x1a\n" + ihdr(width, height) + chunk(b"IEND", b"")


# ---- APNG ----

def apng(canvas, frames, default_is_first=True, plays=0):
    """frames: (width, height, x, y, delay_num, delay_den, dispose, blend, colour)."""
    w, h = canvas
    out = b"\x89PNG\r\n\x1a\n" + ihdr(w, h) + chunk(b"acTL", struct.pack(">II", len(frames), plays))
    sequence = 0
    if not default_is_first:
        out += chunk(b"IDAT", zlib.compress(rgba_rows(w, h, lambda x, y: (0, 0, 0, 255))))
    for i, (fw, fh, fx, fy, num, den, dispose, blend, colour) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, fw, fh, fx, fy, num, den, dispose, blend))
        sequence += 1
        data = zlib.compress(rgba_rows(fw, fh, lambda x, y: colour))
        if i == 0 and default_is_first:
            out += chunk(b"IDAT", data)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + data)
            sequence += 1
    return out + chunk(b"IEND", b"")


# ---- GIF ----

def lzw(indices):
    """Literal codes only, with a clear code often enough that codes stay 9 bits wide."""
    clear, end, width = 256, 257, 9
    codes = []
    for start in range(0, len(indices), 254):
        codes.append(clear)
        codes.extend(indices[start:start + 254])
    codes.append(end)
    bits = 0
    count = 0
    out = bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return b"\x08" + blocks + b"\0"


def colour_table(colours):
    size = 2
    while size < len(colours):
        size *= 2
    table = b"".join(bytes(c) for c in colours) + b"\0\0\0" * (size - len(colours))
    return table, size.bit_length() - 2


def gif(canvas, frames, loop=None, colours=((0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255))):
    """frames: dicts with w, h, x, y, disposal, delay, transparent, colours (local), interlace, index."""
    table, bits = colour_table(colours)
    out = b"GIF89a" + struct.pack("<HHBBB", canvas[0], canvas[1], 0x80 | 0x70 | bits, 0, 0) + table
    if loop is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\0"
    for f in frames:
        transparent = f.get("transparent")
        packed = (f.get("disposal", 0) << 2) | (1 if transparent is not None else 0)
        out += b"\x21\xf9\x04" + struct.pack("<BHB", packed, f.get("delay", 10), transparent or 0) + b"\0"
        local = f.get("colours")
        flags = 0x40 if f.get("interlace") else 0
        extra = b""
        if local:
            local_table, local_bits = colour_table(local)
            flags |= 0x80 | local_bits
            extra = local_table
        out += b"\x2c" + struct.pack("<HHHHB", f.get("x", 0), f.get("y", 0), f["w"], f["h"], flags) + extra
        index = f.get("index", lambda x, y: (x + y) % 4)
        out += lzw([index(x, y) for y in range(f["h"]) for x in range(f["w"])])
    return out + b"\x3b"


# ---- ICO ----

def dib(width, height, bits, pixel, palette=()):
    """A device-independent bitmap as icons hold it: header, palette, colour rows, then mask rows."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    rows = b""
    for y in reversed(range(height)):
        if bits >= 24:
            row = b"".join(bytes(pixel(x, y)[2::-1] + pixel(x, y)[3:] if bits == 32 else pixel(x, y)[2::-1])
                           for x in range(width))
        else:
            value = 0
            for x in range(width):
                value = (value << bits) | pixel(x, y)
            total = width * bits
            value <<= (-total) % 8
            row = value.to_bytes((total + 7) // 8, "big")
        rows += row + b"\0" * ((-len(row)) % 4)
    mask_row = (width + 7) // 8
    mask = (b"\0" * mask_row + b"\0" * ((-mask_row) % 4)) * height
    return header + colours + rows + mask


def ico(icons, kind=1):
    """icons: (entry width, entry height, bytes or ('same', index) to share another icon's data)."""
    out = struct.pack("<HHH", 0, kind, len(icons))
    offset = 6 + 16 * len(icons)
    placed = []
    blobs = b""
    for width, height, body in icons:
        if isinstance(body, tuple):
            placed.append(placed[body[1]])
            continue
        placed.append((len(body), offset + len(blobs)))
        blobs += body
    for (width, height, _), (length, at) in zip(icons, placed):
        out += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, 1, 32, length, at)
    return out + blobs


# ---- TIFF ----

def tiff_directories(head, entries, count):
    """count pages, each a directory of the same single-valued entries (tag, type, value), after the
    bytes of head (the first directory follows them)."""
    out = bytearray(b"II*\0" + struct.pack("<I", 8 + len(head)) + head)
    for page in range(count):
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            out += struct.pack("<HHII", tag, kind, 1, value)
        out += struct.pack("<I", len(out) + 4 if page + 1 < count else 0)
    return bytes(out)


def tiff_pages(count):
    """count one-pixel gray pages, each a directory of four entries over one shared sample."""
    return tiff_directories(b"\x80\0", ((256, 3, 1), (257, 3, 1), (273, 4, 8), (279, 4, 1)), count)


def tiff_deflate_pages(count, width, height):
    """count pages of width x height black bilevel samples, Deflate-compressed, all over one strip."""
    strip = zlib.compress(b"\0" * ((width + 7) // 8 * height), 9)
    strip += b"\0" * (len(strip) % 2)
    return tiff_directories(strip, ((256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 8), (262, 3, 1),
                                    (273, 4, 8), (277, 3, 1), (278, 4, height), (279, 4, len(strip))), count)


def tiff_jpeg_page(stream, width, height, layout):
    """One YCbCr page of width x height whose one strip or tile ("strip", "tile") is the JPEG stream, or
    an old-style JPEG strip ("old") whose stream the interchange-format tags also name."""
    length = len(stream)
    stream += b"\0" * (length % 2)
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 6 if layout == "old" else 7), (262, 3, 6)]
    if layout == "tile":
        entries += [(277, 3, 3), (322, 4, width), (323, 4, height), (324, 4, 8), (325, 4, length)]
    else:
        entries += [(273, 4, 8), (277, 3, 3), (278, 4, height), (279, 4, length)]
    if layout == "old":
        entries += [(513, 4, 8), (514, 4, length)]
    return tiff_directories(stream, entries, 1)


def tiff_page(head, fields):
    """One page after the bytes of head: fields of (tag, type 3 or 4, values), values past four bytes
    after the directory."""
    out = bytearray(b"II*\0" + struct.pack("<I", 8 + len(head)) + head)
    after = len(out) + 2 + 12 * len(fields) + 4
    values = bytearray()
    out += struct.pack("<H", len(fields))
    for tag, kind, items in sorted(fields):
        data = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in items)
        out += struct.pack("<HHI", tag, kind, len(items))
        if len(data) <= 4:
            out += data.ljust(4, b"\0")
        else:
            out += struct.pack("<I", after + len(values))
            values += data
    return bytes(out + struct.pack("<I", 0) + values)


def tiff_jpeg_strips(head, width, height, strips, apart=False):
    """A YCbCr page (or RGB planes stored apart) of width x height in len(strips) JPEG strips, each an
    (offset into head, byte count)."""
    rows = height * (3 if apart else 1) // len(strips)
    return tiff_page(head, [(256, 4, [width]), (257, 4, [height]), (258, 3, [8, 8, 8]), (259, 3, [7]),
                            (262, 3, [2 if apart else 6]), (273, 4, [8 + at for at, _ in strips]),
                            (277, 3, [3]), (278, 4, [rows]), (279, 4, [count for _, count in strips]),
                            (284, 3, [2 if apart else 1])])


# ---- ICNS ----

def icns_rle(channel):
    out = bytearray()
    i = 0
    while i < len(channel):
        run = 1
        while i + run < len(channel) and channel[i + run] == channel[i] and run < 130:
            run += 1
        if run >= 3:
            out += bytes((0x80 + run - 3, channel[i]))
            i += run
            continue
        start = i
        while i < len(channel) and i - start < 128:
            if i + 2 < len(channel) and channel[i] == channel[i + 1] == channel[i + 2]:
                break
            i += 1
        out.append(i - start - 1)
        out += bytes(channel[start:i])
    return bytes(out)


def icns(elements):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in elements)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def rle_icon(side, pixel):
    channels = [[pixel(x, y)[c] for y in range(side) for x in range(side)] for c in range(3)]
    return b"".join(icns_rle(c) for c in channels)


# ---- JP2 ----

def box(kind, body):
    return struct.pack(">I", len(body) + 8) + kind + body


def jp2(stream, height, width, comps, depth=8, colour=17, extra=b"", extra_after_jp2h=b"", extra_before_jp2h=b""):
    header = box(b"ihdr", struct.pack(">IIHBBBB", height, width, comps, depth - 1, 7, 0, 0))
    header += box(b"colr", struct.pack(">BBBI", 1, 0, 0, colour))
    return (box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") + extra_before_jp2h +
            box(b"jp2h", header + extra) + extra_after_jp2h + box(b"jp2c", stream))


def pclr(entries, depths):
    """A palette: one row per entry, one column per depth (bits, a negative depth is signed)."""
    body = struct.pack(">HB", len(entries), len(depths))
    body += bytes(((abs(d) - 1) | (0x80 if d < 0 else 0)) for d in depths)
    for entry in entries:
        for value, d in zip(entry, depths):
            size = min((abs(d) + 7) // 8, 4)
            body += (value & ((1 << (8 * size)) - 1)).to_bytes(size, "big")
    return box(b"pclr", body)


def cmap(mapping):
    """(component, 0 direct or 1 through the palette, palette column) per channel."""
    return box(b"cmap", b"".join(struct.pack(">HBB", *m) for m in mapping))


def cdef(channels):
    """(channel, type: 0 colour 1 opacity, association) per channel."""
    return box(b"cdef", struct.pack(">H", len(channels)) + b"".join(struct.pack(">HHH", *c) for c in channels))


def segment(marker, body):
    return struct.pack(">HH", marker, len(body) + 2) + body


def spcod(levels=0, xcb=4, ycb=4, precincts=b""):
    """Levels, code-block size exponents (less 2), style, the 5-3 transform, precinct sizes."""
    return struct.pack(">BBBBB", levels, xcb, ycb, 0, 1) + precincts


def cod(levels=0, xcb=4, ycb=4, precincts=b""):
    return segment(0xFF52, struct.pack(">BBHB", 1 if precincts else 0, 0, 1, 0) + spcod(levels, xcb, ycb, precincts))


def coc(component, levels=0, xcb=4, ycb=4, precincts=b""):
    return segment(0xFF53, struct.pack(">BB", component, 1 if precincts else 0) + spcod(levels, xcb, ycb, precincts))


def main_header(width, height, tile, comps, levels=0, xcb=4, ycb=4, precincts=b"", main=b"", tile_part=b""):
    """A code stream's main header over one tile-part whose packets are all empty; `main` and
    `tile_part` are more segments for the main header and the tile-part's."""
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, tile, tile, 0, 0, comps) + b"\x07\x01\x01" * comps
    out = b"\xff\x4f\xff\x51" + struct.pack(">H", len(siz) + 2) + siz
    out += cod(levels, xcb, ycb, precincts)
    out += segment(0xFF5C, b"\x40" * (2 + 3 * levels)) + main  # QCD: no quantisation
    out += b"\xff\x90" + struct.pack(">HHIBB", 10, 0, 0, 0, 1) + tile_part
    return out + b"\xff\x93" + b"\0" * comps * (levels + 1) + b"\xff\xd9"


def res():
    resolution = struct.pack(">HHHHbb", 72, 1, 72, 1, 0, 0)
    return box(b"res ", box(b"resc", resolution) + box(b"resd", resolution))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    streams = sys.argv[1]

    def stream(name, extension=".j2k"):
        with open(os.path.join(streams, name + extension), "rb") as f:
            return f.read()

    # JPEG 2000: code streams as written, and JP2 files around them.
    for name in ("rgb_8x8_four_tiles", "ycc_8x8_chroma_halved", "gray_7x5_origin_3_1_halved",
                 "gray_16bit_signed_4x4", "gray_1bit_8x2", "gray_alpha_4x4", "rgba_4x4",
                 "five_components_2x2", "rgb_12bit_6x6_three_tiles_wide"):
        seed("jpeg2000_" + name + ".j2k", stream(name))
    gray = stream("gray_4x3_indices")
    rgb_palette = pclr([(255, 0, 0), (0, 255, 0), (0, 0, 255)], (8, 8, 8))
    rgb_mapping = cmap([(0, 1, 0), (0, 1, 1), (0, 1, 2)])
    files = {
        # Rows of palette entries 0, 1 and 2: red, green and blue.
        "jpeg2000_4x3_pclr_rgb.jp2": jp2(gray, 3, 4, 1, colour=16, extra=rgb_palette + rgb_mapping),
        # Six columns: six components after decoding from a header of one.
        "jpeg2000_4x3_pclr_six_columns.jp2": jp2(
            gray, 3, 4, 1, colour=16,
            extra=pclr([(i, i, i, i, i, i) for i in (10, 20, 30)], (8,) * 6) +
            cmap([(0, 1, i) for i in range(6)])),
        # One column of 64 bits: one component, of a depth no pixel loop reads.
        "jpeg2000_4x3_pclr_64_bit_column.jp2": jp2(
            gray, 3, 4, 1, extra=pclr([(1,), (2,), (3,)], (64,)) + cmap([(0, 1, 0)])),
        # RGBA through a palette of four columns, the last defined as opacity by cdef.
        "jpeg2000_4x3_pclr_rgba_cdef.jp2": jp2(
            gray, 3, 4, 1, colour=16,
            extra=pclr([(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)], (8, 8, 8, 8)) +
            cmap([(0, 1, i) for i in range(4)]) + cdef([(0, 0, 1), (1, 0, 2), (2, 0, 3), (3, 1, 0)])),
        # A signed palette column next to unsigned ones.
        "jpeg2000_4x3_pclr_signed_column.jp2": jp2(
            gray, 3, 4, 1, colour=16,
            extra=pclr([(-128, 0, 0), (0, 255, 0), (127, 0, 255)], (-8, 8, 8)) + rgb_mapping),
        "jpeg2000_8x8_tiles_res.jp2": jp2(stream("rgb_8x8_four_tiles"), 8, 8, 3, colour=16, extra=res()),
        "jpeg2000_8x8_sycc_halved_chroma.jp2": jp2(stream("ycc_8x8_chroma_halved"), 8, 8, 3, colour=18),
        "jpeg2000_4x4_rgba_cdef.jp2": jp2(
            stream("rgba_4x4"), 4, 4, 4, colour=16, extra=cdef([(0, 0, 1), (1, 0, 2), (2, 0, 3), (3, 1, 0)])),
        "jpeg2000_4x4_gray_alpha_cdef.jp2": jp2(
            stream("gray_alpha_4x4"), 4, 4, 2, extra=cdef([(0, 0, 1), (1, 1, 0)])),
        # CMYK, which the library names only once decoded.
        "jpeg2000_4x4_cmyk.jp2": jp2(stream("rgba_4x4"), 4, 4, 4, colour=12),
        # A component mapping without a palette.
        "jpeg2000_4x3_cmap_without_pclr.jp2": jp2(gray, 3, 4, 1, extra=cmap([(0, 0, 0)])),
    }
    # Palettes wider than the pixel loop draws, in the header box and outside it (after the header
    # box, or after an unknown box before it: the library reads both).
    wide = pclr([tuple(range(i, i + 255)) for i in (0, 1, 2)], (8,) * 255) + cmap([(0, 1, i) for i in range(255)])
    five = pclr([(i,) * 5 for i in (10, 20, 30)], (8,) * 5) + cmap([(0, 1, i) for i in range(5)])
    files["jpeg2000_4x3_pclr_255_columns.jp2"] = jp2(gray, 3, 4, 1, colour=16, extra=wide)
    files["jpeg2000_4x3_pclr_after_the_header_box.jp2"] = jp2(gray, 3, 4, 1, colour=16, extra_after_jp2h=five)
    files["jpeg2000_4x3_pclr_after_an_unknown_box.jp2"] = jp2(
        gray, 3, 4, 1, colour=16, extra_before_jp2h=box(b"xml ", b"<a/>") + five)
    for name, data in files.items():
        seed(name, data)
    # Tile grids: one-pixel tiles at the bound for a small picture (256), beyond it, and with more
    # components than the pixel loop draws.
    seed("jpeg2000_16x16_one_pixel_tiles.j2k", stream("gray_16x16_one_pixel_tiles"))
    seed("jpeg2000_255x255_one_pixel_tiles.j2k", main_header(255, 255, 1, 4))
    seed("jpeg2000_32x32_one_pixel_tiles_64_components.j2k", main_header(32, 32, 1, 64))
    # What decoding holds: four planes at the pixel budget, a million code blocks of 4 x 4 (through
    # COD, a tile-part's COD, or COC with 2 x 2 precincts), precincts of 2 x 2 over two resolutions,
    # a COD after a marker the library skips; a small picture with every resolution's precincts.
    seed("jpeg2000_8192x8192_four_planes_94_bytes.j2k", main_header(8192, 8192, 8192, 4))
    seed("jpeg2000_4096x4096_4x4_code_blocks.j2k", main_header(4096, 4096, 4096, 4, xcb=0, ycb=0))
    seed("jpeg2000_2048x2048_4x4_code_blocks_in_a_tile_part.j2k",
         main_header(2048, 2048, 2048, 4, tile_part=cod(xcb=0, ycb=0)))
    seed("jpeg2000_2048x2048_coc_2x2_precincts.j2k",
         main_header(2048, 2048, 2048, 4, main=coc(2, xcb=0, ycb=0, precincts=b"\x11")))
    seed("jpeg2000_1024x1024_2x2_precincts_two_resolutions.j2k",
         main_header(1024, 1024, 1024, 1, levels=1, precincts=b"\x11\x11"))
    seed("jpeg2000_2048x2048_cod_after_an_unknown_marker.j2k",
         main_header(2048, 2048, 2048, 4, main=b"\xff\x30" + cod(xcb=0, ycb=0)))
    seed("jpeg2000_64x64_five_levels_every_precinct_size.j2k",
         main_header(64, 64, 64, 3, levels=5, xcb=1, ycb=1, precincts=b"\x00\x11\x22\x33\x44\x55"))
    # Boxes with a 64-bit length: an empty one (16), and one inside its own header (0).
    for length in (16, 0):
        seed("jpeg2000_4x3_box_of_64_bit_length_%d.jp2" % length,
             jp2(gray, 3, 4, 1, extra_before_jp2h=struct.pack(">I4sQ", 1, b"xml ", length)))
    for name in ("jpeg2000_4x3_pclr_rgb.jp2", "jpeg2000_4x3_pclr_six_columns.jp2",
                 "jpeg2000_4x3_pclr_64_bit_column.jp2", "jpeg2000_4x3_pclr_rgba_cdef.jp2",
                 "jpeg2000_8x8_sycc_halved_chroma.jp2", "jpeg2000_4x4_cmyk.jp2"):
        fixture(name, files[name])

    # ICO: PNG and bitmap icons of each depth, an entry of no bytes, an entry sharing another's
    # bytes, a 256-pixel entry (0 in the directory) whose data is smaller, and a cursor.
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    icons = [
        (3, 1, png(3, 1, lambda x, y: ((255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255))[x])),
        (2, 2, dib(2, 2, 32, lambda x, y: (255 * (x ^ y), 0, 255, 200))),
        (3, 3, dib(3, 3, 24, lambda x, y: (0, 40 * x, 40 * y))),
        (4, 4, dib(4, 4, 8, lambda x, y: (x + y) % 4, palette)),
        (5, 2, dib(5, 2, 4, lambda x, y: x % 4, palette)),
        (9, 2, dib(9, 2, 1, lambda x, y: (x + y) % 2, palette[:2])),
        (0, 0, dib(2, 1, 32, lambda x, y: (1, 2, 3, 255))),
        (1, 1, b""),
        (2, 2, ("same", 1)),
        # The directory and the bitmap header disagree on the size.
        (16, 16, dib(2, 2, 32, lambda x, y: (7, 7, 7, 255)) + b"\0" * 1100),
        (2, 2, dib(16, 16, 32, lambda x, y: (8, 8, 8, 255))),
    ]
    seed("ico_png_bitmaps_empty_and_shared_entries.ico", ico(icons))
    seed("cur_bitmap_2x2.cur", ico([(2, 2, dib(2, 2, 32, lambda x, y: (9, 9, 9, 255)))], kind=2))
    # Two PNG headers whose sizes add up to 2^64 - 9 (wrapping a 64-bit sum), then three 2 x 2
    # bitmap icons sharing one set of bytes.
    bitmap = dib(2, 2, 32, lambda x, y: (255, 0, 0, 255))
    wrap = ico([(0, 0, png_header_only(0xFFFFFFFF, 0xFFFFFFFF)), (0, 0, png_header_only(2, 0xFFFFFFFB)),
                (2, 2, bitmap), (2, 2, ("same", 2)), (2, 2, ("same", 2))])
    seed("ico_png_sizes_wrap_the_sum.ico", wrap)
    # More entries than are read (256), all naming one PNG padded with a private chunk; and entries
    # whose bytes overlap: a PNG inside a bitmap entry's bytes, a bitmap reaching into a PNG.
    padded = png(1, 1)
    padded = padded[:33] + chunk(b"prIv", b"\0" * 2000) + padded[33:]
    seed("ico_300_entries_sharing_one_png.ico", ico([(1, 1, padded)] + [(1, 1, ("same", 0))] * 299))
    small = dib(2, 2, 32, lambda x, y: (1, 2, 3, 255))
    icon = png(3, 1)
    out = ico([(2, 2, small + icon), (3, 1, icon)])
    entries = struct.pack("<BBBBHHII", 3, 1, 0, 0, 1, 32, len(icon), 6 + 32 + len(small))
    seed("ico_overlapping_entries.ico", out[:22] + entries + out[38:])
    fixture("ico_png_sizes_wrap_the_sum.ico", wrap)

    # TIFF: one page more than are read.
    seed("tiff_1001_one_pixel_pages.tif", tiff_pages(1001))
    # TIFF: bilevel Deflate pages, each within the pixel budget, that together decode to more bytes
    # than the budget; and a few small ones.
    seed("tiff_4_pages_8192x8192_bilevel_deflate.tif", tiff_deflate_pages(4, 8192, 8192))
    seed("tiff_3_pages_4x2_bilevel_deflate.tif", tiff_deflate_pages(3, 4, 2))
    # TIFF: JPEG strips and tiles in one scan, in several (whose coefficients libjpeg holds whole), and
    # old-style JPEG strips.
    for name, layout in (("baseline_48x32", "strip"), ("progressive_48x32", "strip"),
                         ("per_component_48x32", "strip"), ("progressive_48x32", "tile"),
                         ("baseline_48x32", "old"), ("progressive_48x32", "old")):
        seed("tiff_jpeg_%s_%s.tif" % (layout, name), tiff_jpeg_page(stream(name, ".jpg"), 48, 32, layout),
             ("image",))

    # TIFF: JPEG strips naming one stream at several lengths, or a start-of-image marker and zeros;
    # planes stored apart; and streams that start apart and skip ahead into one tail.
    progressive = stream("progressive_48x32", ".jpg")
    seed("tiff_jpeg_strips_sharing_one_stream.tif",
         tiff_jpeg_strips(progressive, 48, 32, [(0, len(progressive) + i) for i in range(4)]), ("image",))
    seed("tiff_jpeg_strips_sharing_zeros.tif",
         tiff_jpeg_strips(b"\xff\xd8" + b"\0" * 254, 48, 32, [(0, 256)] * 4), ("image",))
    seed("tiff_jpeg_strips_of_planes_apart.tif",
         tiff_jpeg_strips(progressive, 48, 32, [(0, len(progressive)), (0, 2)] + [(0, len(progressive))] * 4, True),
         ("image",))
    starts = b"".join(b"\xff\xd8\xff\xe1" + struct.pack(">H", 6 * (4 - i) - 4) for i in range(4))
    seed("tiff_jpeg_strips_running_into_one_tail.tif",
         tiff_jpeg_strips(starts + progressive[2:], 48, 32, [(6 * i, 24 - 6 * i + len(progressive) - 2) for i in range(4)]),
         ("image",))

    # ICNS: each element type the loader reads, alone (it reads the largest icon only), and all.
    def colour(x, y):
        return (255 if x < 8 else 0, 255 if x >= 8 else 0, 40, 255)
    elements = {
        "is32": [(b"is32", rle_icon(16, colour)), (b"s8mk", b"\xff" * 256)],
        "il32": [(b"il32", rle_icon(32, colour)), (b"l8mk", b"\x80" * 32 * 32)],
        "ih32": [(b"ih32", rle_icon(48, colour)), (b"h8mk", b"\xff" * 48 * 48)],
        "it32": [(b"it32", b"\0\0\0\0" + rle_icon(128, colour)), (b"t8mk", b"\xff" * 128 * 128)],
        "is32_raw": [(b"is32", bytes(b for y in range(16) for x in range(16) for b in (255,) + colour(x, y)[:3])),
                     (b"s8mk", b"\x40" * 256)],
        "ic08_png": [(b"ic08", png(4, 2))],
        "ic09_png": [(b"ic09", png(2, 4))],
    }
    for name, element in elements.items():
        seed("icns_" + name + ".icns", icns(element))
    seed("icns_every_element_with_toc.icns",
         icns([(b"TOC ", b"is32\0\0\0\x10"), (b"icnV", b"\0\0\0\0")] +
              [e for name in ("is32", "il32", "ih32", "ic08_png") for e in elements[name]]))

    # GIF: many frames, each disposal mode, transparency, local colours, interlacing, a frame
    # reaching past the canvas, and the loop count.
    frames = []
    for i in range(12):
        frames.append({"w": 4 + i % 3, "h": 3 + i % 2, "x": i % 5, "y": i % 4, "disposal": i % 4,
                       "delay": (0, 1, 5, 20)[i % 4], "transparent": 0 if i % 3 == 0 else None,
                       "colours": ((9, 9, 9), (200, 100, 0)) if i % 5 == 2 else None,
                       "interlace": i % 6 == 5})
    frames.append({"w": 8, "h": 8, "x": 4, "y": 4, "disposal": 2})
    seed("gif_13_frames_every_disposal.gif", gif((8, 8), frames, loop=3),
         ("image", "imaging_decoder", "imaging_web_progressive"))
    # One-pixel frames on a 4096 x 4096 canvas, each handed out at the canvas' size: five pass the
    # bytes they decode to. Frames restoring what they cover, some reaching past the canvas' edge.
    seed("gif_4096x4096_five_one_pixel_frames_restoring.gif",
         gif((4096, 4096), [{"w": 1, "h": 1, "x": i, "y": i, "disposal": 3} for i in range(5)]))
    seed("gif_restoring_frames_past_the_edge.gif",
         gif((6, 4), [{"w": 3, "h": 2, "x": (2 * i) % 7, "y": i % 4, "disposal": (1, 3, 2, 3)[i % 4],
                       "transparent": 0 if i % 2 else None} for i in range(10)]))
    # Frames larger than their canvas.
    seed("gif_frames_larger_than_the_canvas.gif", gif((2, 2), [{"w": 16, "h": 16, "disposal": d} for d in range(4)]))

    # Animated PNG: many frames, each dispose and blend operation, the default image as the
    # first frame or hidden.
    modes = [(d, b) for d in range(3) for b in range(2)]
    moving = [(4, 4, i % 5, (i * 2) % 5, i, (0, 100, 1000)[i % 3], d, b, (40 * i % 256, 0, 255, 128 + i))
              for i, (d, b) in enumerate(modes * 2)]
    seed("apng_13_frames_every_dispose_and_blend.png",
         apng((8, 8), [(8, 8, 0, 0, 1, 10, 0, 0, (255, 0, 0, 255))] + moving, plays=2),
         ("imaging_decoder",))
    seed("apng_hidden_default_every_dispose.png", apng((8, 8), moving[:6], default_is_first=False),
         ("imaging_decoder",))


if __name__ == "__main__":
    main()
