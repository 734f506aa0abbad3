/* Decodes a JPEG through a VDEC channel and writes the picture as a PNG.
 *
 * The program makes a 640x480 colour-bar card (a black square top-left, a
 * white one top-right), compresses it to a 4:2:0 JPEG with an EXIF
 * orientation of 6 (turn 90 degrees clockwise), asks for its image
 * information, sends it with the output format left open, takes the frame
 * back upright and converts it to RGB for vdec_jpeg_example.png.
 *
 * Against the simulated drivers the library decodes in software; on the
 * target the same binary runs against the real driver, which may decode the
 * picture itself and hand it back with user_work_flag 0. */
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <turbojpeg.h>

#include "qo_errcode.h"
#include "qo_sys.h"
#include "qo_sys_mem.h"
#include "qo_vdec.h"

#define CARD_W 640
#define CARD_H 480
#define SQUARE 64

static int failed = 0;

static uint32_t step(const char *name, uint32_t ret) {
    printf("%s: 0x%08x\n", name, ret);
    if (ret != 0) {
        failed = 1;
    }
    return ret;
}

static unsigned char *make_card(void) {
    static const unsigned char bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {32, 32, 32}};
    unsigned char *rgb = malloc((size_t)CARD_W * CARD_H * 3);
    int x;
    int y;
    if (rgb == NULL) {
        return NULL;
    }
    for (y = 0; y < CARD_H; ++y) {
        for (x = 0; x < CARD_W; ++x) {
            const unsigned char *c = bars[x * 8 / CARD_W];
            unsigned char *p = rgb + ((size_t)y * CARD_W + x) * 3;
            if (y < SQUARE && x < SQUARE) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            if (y < SQUARE && x >= CARD_W - SQUARE) {
                p[0] = p[1] = p[2] = 255;
                continue;
            }
            memcpy(p, c, 3);
        }
    }
    return rgb;
}

/* APP1 with "Exif", a little-endian TIFF header and one IFD0 entry:
 * orientation (0x0112), SHORT, count 1, value 6. */
static const unsigned char exif_app1[] = {
    0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'I',  'I',  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

/* The JPEG of the card with the EXIF block spliced in after SOI. */
static unsigned char *make_jpeg(unsigned long *len) {
    unsigned char *rgb = make_card();
    unsigned char *jpeg = NULL;
    unsigned char *out = NULL;
    unsigned long size = 0;
    tjhandle h = tjInitCompress();
    if (rgb != NULL && h != NULL &&
        tjCompress2(h, rgb, CARD_W, 0, CARD_H, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0) {
        out = malloc(size + sizeof(exif_app1));
        if (out != NULL) {
            memcpy(out, jpeg, 2);
            memcpy(out + 2, exif_app1, sizeof(exif_app1));
            memcpy(out + 2 + sizeof(exif_app1), jpeg + 2, size - 2);
            *len = size + sizeof(exif_app1);
        }
    }
    tjFree(jpeg);
    if (h != NULL) {
        tjDestroy(h);
    }
    free(rgb);
    return out;
}

static unsigned char clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : (unsigned char)(v + 0.5); }

/* Semi-planar 4:2:0 with V before U, full-range BT.601, to a PNG file. */
static int write_png(const char *path, const qo_video_frame_info *f) {
    const unsigned char *y_plane = (const unsigned char *)(uintptr_t)f->vir_addr;
    const unsigned char *vu = y_plane + (size_t)f->width_stride * f->height_stride;
    unsigned char *row = malloc((size_t)f->width * 3);
    FILE *fp = fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    uint32_t x;
    uint32_t y;
    if (row == NULL || fp == NULL || info == NULL || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (fp != NULL) {
            fclose(fp);
        }
        free(row);
        return -1;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, f->width, f->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (y = 0; y < f->height; ++y) {
        for (x = 0; x < f->width; ++x) {
            const double luma = y_plane[(size_t)y * f->plane_stride[0] + x];
            const unsigned char *c = vu + (size_t)(y / 2) * f->plane_stride[1] + (x / 2) * 2;
            const double v = c[0] - 128.0;
            const double u = c[1] - 128.0;
            row[x * 3 + 0] = clamp(luma + 1.402 * v);
            row[x * 3 + 1] = clamp(luma - 0.344136 * u - 0.714136 * v);
            row[x * 3 + 2] = clamp(luma + 1.772 * u);
        }
        png_write_row(png, row);
    }
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    free(row);
    return 0;
}

int main(void) {
    const uint32_t chn = 0;
    qo_vdec_chn_attr attr;
    qo_vdec_stream stream;
    qo_vdec_stream out_stream;
    qo_vdec_pic_info pic;
    qo_video_frame_info frame;
    qo_vdec_chn_status status;
    qoIMG_INFO_S info;
    unsigned long jpeg_len = 0;
    unsigned char *jpeg;
    void *buffer = NULL;

    memset(&attr, 0, sizeof(attr));
    memset(&stream, 0, sizeof(stream));
    memset(&out_stream, 0, sizeof(out_stream));
    memset(&pic, 0, sizeof(pic));
    memset(&frame, 0, sizeof(frame));
    memset(&status, 0, sizeof(status));
    memset(&info, 0, sizeof(info));

    if (step("sys init", QoMpiSysInit()) != 0) {
        return 1;
    }
    attr.type = QO_PT_JPEG;
    step("create channel", QoMpiVdecCreateChn(chn, &attr));
    step("start receiving", QoMpiVdecStartRecvStream(chn));

    jpeg = make_jpeg(&jpeg_len);
    if (jpeg == NULL) {
        printf("make jpeg: failed\n");
        return 1;
    }
    stream.len = (uint32_t)jpeg_len;
    stream.addr = (uint64_t)(uintptr_t)jpeg;
    if (step("image info", QoMpiKaloGetImageInfo(QO_PT_JPEG, &stream, &info)) == 0) {
        printf("image: %ux%u, strides %u/%u, buffer %u bytes, sampling %u\n", info.width, info.height,
               info.width_stride, info.height_stride, info.img_buf_size, info.img_format);
    }
    step("malloc", QoMpiKaloMalloc(0, &buffer, info.img_buf_size));

    pic.pixel_format = QO_PIXEL_FORMAT_UNKNOWN;
    pic.buffer_addr = (uint64_t)(uintptr_t)buffer;
    pic.buffer_size = info.img_buf_size;
    if (!failed) {
        step("send stream", QoMpiVdecSendStream(chn, &stream, &pic, 1000));
        printf("output format: %u\n", pic.pixel_format);
        step("get frame", QoMpiVdecGetFrame(chn, &frame, &out_stream, 1000));
        printf("frame: flag %u, %ux%u, strides %u/%u, format %u\n", frame.user_work_flag, frame.width,
               frame.height, frame.width_stride, frame.height_stride, frame.pixel_format);
        if (frame.user_work_flag != 0) {
            failed = 1;
        }
        if (!failed) {
            step("write png", write_png("vdec_jpeg_example.png", &frame) == 0 ? 0u : 0xFFFFFFFFu);
        }
        step("release frame", QoMpiVdecReleaseFrame(chn, &frame));
        if (step("query status", QoMpiVdecQueryStatus(chn, &status)) == 0) {
            printf("decoded frames: %u\n", status.decoded_frame_count);
        }
    }
    step("stop receiving", QoMpiVdecStopRecvStream(chn));
    step("destroy channel", QoMpiVdecDestroyChn(chn));
    if (buffer != NULL) {
        step("free", QoMpiKaloFree(buffer));
    }
    free(jpeg);
    step("sys exit", QoMpiSysExit());
    return failed ? 1 : 0;
}
