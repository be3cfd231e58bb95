/* Writes small JPEG 2000 code streams of several shapes into the folder given, for
 * make_image_seeds.py to keep as they are or wrap in JP2 boxes. Build:
 *   cc -O1 -I/usr/include/openjpeg-2.5 jpeg2000_streams.c -lopenjp2 -o jpeg2000_streams */
#include <openjpeg.h>
#include <stdio.h>
#include <string.h>

/* One picture to encode; a zero in dx or dy means a step of 1, and each component takes one of the
   five dx and dy entries, so comps is at most 5. */
typedef struct {
    const char* name;
    unsigned width, height, x0, y0, comps, prec, sgnd, tile, levels;
    unsigned dx[5], dy[5];
} Shape;

static OPJ_SIZE_T writeFile(void* buffer, OPJ_SIZE_T length, void* user) {
    return fwrite(buffer, 1, length, (FILE*)user);
}
/* Tells OpenJPEG how far it skipped: the full length on success, -1 when fseek fails. */
static OPJ_OFF_T skipFile(OPJ_OFF_T length, void* user) {
    return fseek((FILE*)user, (long)length, SEEK_CUR) == 0 ? length : -1;
}
static OPJ_BOOL seekFile(OPJ_OFF_T position, void* user) {
    return fseek((FILE*)user, (long)position, SEEK_SET) == 0;
}
/* Rounds up, e.g. ceilDiv(7, 2) = 4. */
static unsigned ceilDiv(unsigned a, unsigned b) {
    return (a + b - 1) / b;
}

static int writeShape(const char* folder, const Shape* s) {
    opj_image_cmptparm_t parts[5];
    memset(parts, 0, sizeof parts);
    for (unsigned c = 0; c < s->comps; ++c) {
        const unsigned dx = s->dx[c] ? s->dx[c] : 1, dy = s->dy[c] ? s->dy[c] : 1;
        parts[c].dx = dx, parts[c].dy = dy;
        parts[c].x0 = s->x0, parts[c].y0 = s->y0;
        /* Counts the sample positions that are multiples of dx inside [x0, x0 + width). For
           gray_7x5_origin_3_1_halved: width 5 - 2 = 3 and height 3 - 1 = 2. */
        parts[c].w = ceilDiv(s->x0 + s->width, dx) - ceilDiv(s->x0, dx);
        parts[c].h = ceilDiv(s->y0 + s->height, dy) - ceilDiv(s->y0, dy);
        parts[c].prec = s->prec;
        parts[c].sgnd = s->sgnd;
    }
    opj_image_t* image = opj_image_create(s->comps, parts, s->comps >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image) return 1;
    image->x0 = s->x0, image->y0 = s->y0;
    image->x1 = s->x0 + s->width, image->y1 = s->y0 + s->height;
    for (unsigned c = 0; c < s->comps; ++c) {
        opj_image_comp_t* p = &image->comps[c];
        /* The sample range for prec and sgnd. Unsigned 8-bit gives 0..255, signed 16-bit gives max
           32767 and min -32768, and 1-bit gives 0..1. */
        const int max = (1 << (s->prec - s->sgnd)) - 1, min = s->sgnd ? -max - 1 : 0;
        for (unsigned y = 0; y < p->h; ++y)
            for (unsigned x = 0; x < p->w; ++x) {
                /* Row y holds palette index y % 3 in gray images; other shapes get a ramp per component. */
                int v = s->comps == 1 && s->prec == 8 ? (int)(y % 3) : (int)((x * 37 + y * 11 + c * 71) % (max + 1));
                /* Values are made in 0..max and shifted by min, so signed shapes span their whole
                   negative-to-positive range. For x = 1, y = 1, c = 0 the ramp gives 48. */
                p->data[y * p->w + x] = v + min;
            }
    }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = 0;
    parameters.numresolution = (int)s->levels;
    /* The colour transform is used only on three or more components whose second one is not
       subsampled. ycc_8x8_chroma_halved has dx[1] = 2, so it is written without one. */
    parameters.tcp_mct = s->comps >= 3 && s->dx[1] <= 1 ? 1 : 0;
    parameters.image_offset_x0 = (int)s->x0;
    parameters.image_offset_y0 = (int)s->y0;
    /* The tile grid starts at the grid origin, not at the image offset, so tiles of 4 over 8 x 8
       make a 2 x 2 grid. */
    if (s->tile) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tx0 = 0, parameters.cp_ty0 = 0;
        parameters.cp_tdx = (int)s->tile, parameters.cp_tdy = (int)s->tile;
    }
    char path[512];
    snprintf(path, sizeof path, "%s/%s.j2k", folder, s->name);
    FILE* file = fopen(path, "wb");
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    /* OPJ_FALSE makes this an output stream; the callbacks below write into the opened file. */
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(stream, file, NULL);
    opj_stream_set_write_function(stream, writeFile);
    opj_stream_set_skip_function(stream, skipFile);
    opj_stream_set_seek_function(stream, seekFile);
    /* The && chain stops at the first failing step, so later steps never run on a failed setup. */
    const int ok = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                   opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    fclose(file);
    if (!ok) fprintf(stderr, "%s: not written\n", s->name);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    /* Exit code 2 marks wrong usage, while 1 marks a shape that failed to write. */
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    static const Shape shapes[] = {
        {"gray_4x3_indices", 4, 3, 0, 0, 1, 8, 0, 0, 1, {0}, {0}},
        {"rgb_8x8_four_tiles", 8, 8, 0, 0, 3, 8, 0, 4, 2, {0}, {0}},
        {"ycc_8x8_chroma_halved", 8, 8, 0, 0, 3, 8, 0, 0, 2, {1, 2, 2}, {1, 2, 2}},
        {"gray_7x5_origin_3_1_halved", 7, 5, 3, 1, 1, 8, 0, 0, 1, {2}, {2}},
        {"gray_16bit_signed_4x4", 4, 4, 0, 0, 1, 16, 1, 0, 2, {0}, {0}},
        {"gray_1bit_8x2", 8, 2, 0, 0, 1, 1, 0, 0, 1, {0}, {0}},
        {"gray_alpha_4x4", 4, 4, 0, 0, 2, 8, 0, 0, 2, {0}, {0}},
        {"rgba_4x4", 4, 4, 0, 0, 4, 8, 0, 0, 2, {0}, {0}},
        {"five_components_2x2", 2, 2, 0, 0, 5, 8, 0, 0, 1, {0}, {0}},
        {"rgb_12bit_6x6_three_tiles_wide", 6, 6, 0, 0, 3, 12, 0, 2, 1, {0}, {0}},
        {"gray_16x16_one_pixel_tiles", 16, 16, 0, 0, 1, 8, 0, 1, 1, {0}, {0}},
    };
    int failed = 0;
    /* Every shape is attempted even after a failure; the OR leaves 1 if any of them failed. */
    for (size_t i = 0; i < sizeof shapes / sizeof shapes[0]; ++i) failed |= writeShape(argv[1], &shapes[i]);
    return failed;
}
