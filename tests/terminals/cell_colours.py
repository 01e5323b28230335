#!/usr/bin/env python3
"""cell_colours.py SHOT.xwd FIRST_ROW LAST_ROW FIRST_COL LAST_COL [CELL_W CELL_H BORDER]:
how many of the cells in those rows and columns of a terminal's window, as xwd took it,
show a light background (the middle of each cell; a blank cell shows only its background).
Prints "LIGHT of CELLS"."""
import struct
import sys

def main():
    path = sys.argv[1]
    first_row, last_row, first_col, last_col = (int(a) for a in sys.argv[2:6])
    cell_w, cell_h, border = (int(a) for a in (sys.argv[6:9] or (6, 13, 3)))
    data = open(path, 'rb').read()
    header = struct.unpack('>25I', data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    if bits_per_pixel != 32:
        sys.exit(f'{path}: {bits_per_pixel} bits per pixel, not 32')
    pixels = header_size + colours * 12
    light = cells = 0
    for row in range(first_row, last_row + 1):
        for col in range(first_col, last_col + 1):
            x = border + (col - 1) * cell_w + cell_w // 2
            y = border + (row - 1) * cell_h + cell_h // 2
            if x >= width or y >= height:
                continue
            at = pixels + y * bytes_per_line + x * 4
            value = int.from_bytes(data[at:at + 4], 'little' if byte_order == 0 else 'big')
            red, green, blue = (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff
            cells += 1
            light += (red + green + blue) > 3 * 128
    print(f'{light} of {cells}')

main()
