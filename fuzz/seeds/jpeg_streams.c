/* Writes small JPEG streams of several scan layouts (one scan, a progressive script, one scan per
 * component) into the folder given, for make_image_seeds.py to wrap in TIFF pages. Build:
 *   cc -O1 jpeg_streams.c -ljpeg -o jpeg_streams */
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>

static int writeStream(const char* folder, const char* name, int scans) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.jpg", folder, name);
    FILE* out = fopen(path, "wb");
    if (!out) return 1;
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = 48;
    c.image_height = 32;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    static const jpeg_scan_info perComponent[] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (scans == 1) jpeg_simple_progression(&c);
    if (scans == 2) {
        c.scan_info = perComponent;
        c.num_scans = 3;
    }
    jpeg_start_compress(&c, TRUE);
    JSAMPLE row[48 * 3];
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < 48; ++x) {
            row[x * 3] = (JSAMPLE)(x / 16 * 90);
            row[x * 3 + 1] = (JSAMPLE)(c.next_scanline / 16 * 120);
            row[x * 3 + 2] = 60;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(out) != 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    return writeStream(argv[1], "baseline_48x32", 0) | writeStream(argv[1], "progressive_48x32", 1) |
           writeStream(argv[1], "per_component_48x32", 2);
}
