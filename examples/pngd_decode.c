/* Decodes a PNG through a PNGD channel: pngd_decode [in.png [out.pam]].
 * Without arguments it decodes a small built-in 32x32 RGBA image; with an
 * output path it writes the decoded picture as a PAM file. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qo_errcode.h"
#include "qo_pic.h"
#include "qo_pngd.h"
#include "qo_sys.h"

/* 32x32 RGBA gradient. */
static const unsigned char builtin_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20,
    0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a, 0xf4, 0x00, 0x00, 0x00,
    0xa9, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xc5, 0xce, 0x11, 0x17, 0x83,
    0x60, 0x18, 0x80, 0xd1, 0xb7, 0x73, 0x82, 0x0f, 0x06, 0x41, 0x10, 0x04,
    0xc1, 0x20, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0x18, 0x04, 0x41, 0x10,
    0x04, 0x41, 0x30, 0x08, 0x06, 0xc1, 0x60, 0x18, 0x0e, 0x87, 0xc3, 0xe1,
    0x70, 0x18, 0x86, 0xc3, 0x30, 0x0c, 0xc3, 0x60, 0xe7, 0xac, 0x9f, 0xf1,
    0xc0, 0xf5, 0xab, 0x89, 0xc8, 0x5f, 0x89, 0xfe, 0xa3, 0x68, 0xa2, 0x74,
    0x38, 0x60, 0x28, 0x38, 0x60, 0x1d, 0xe0, 0x80, 0x63, 0xc0, 0x01, 0xd7,
    0x84, 0x03, 0xbe, 0x05, 0x07, 0x42, 0x1b, 0x0e, 0xc4, 0x0e, 0x1c, 0x48,
    0x8f, 0x70, 0x20, 0x73, 0xe1, 0x40, 0xe1, 0xc1, 0x81, 0xca, 0x87, 0x03,
    0x4d, 0x00, 0x07, 0xda, 0x10, 0x0e, 0x74, 0x11, 0x1c, 0xb8, 0xc5, 0x70,
    0xa0, 0x4f, 0xe0, 0xc0, 0x3d, 0x85, 0x03, 0x8f, 0x13, 0x1c, 0x78, 0x66,
    0x70, 0xe0, 0x95, 0xc3, 0x81, 0x77, 0x01, 0x07, 0x3e, 0x25, 0x1c, 0x18,
    0x2a, 0x38, 0x30, 0xd6, 0x70, 0xe0, 0xdb, 0xc0, 0x81, 0xe9, 0x0c, 0x07,
    0xe6, 0x16, 0x0e, 0x2c, 0x17, 0x38, 0xb0, 0x76, 0x70, 0x60, 0xbb, 0xa2,
    0x81, 0x1d, 0xa3, 0xca, 0x36, 0x7d, 0x5d, 0xd2, 0x2f, 0xbf, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

/* Returns a heap buffer that the caller frees, or NULL on failure. *len may be set even when the
   allocation or the read then fails, so it means something only with a non-NULL result. */
static unsigned char *read_file(const char *path, uint32_t *len) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long size;
    if (f == NULL) {
        return NULL;
    }
    /* The size comes from seeking to the end, so the position must be rewound before reading. The
       bounds reject an empty file, ftell's -1 and anything from 134,217,728 bytes up, which also
       keeps the later cast to uint32_t lossless. */
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && size < 0x8000000L &&
        fseek(f, 0, SEEK_SET) == 0) {
        data = (unsigned char *)malloc((size_t)size);
        if (data != NULL && fread(data, 1, (size_t)size, f) != (size_t)size) {
            free(data);
            data = NULL;
        }
        *len = (uint32_t)size;
    }
    fclose(f);
    return data;
}

/* FNV-1a over the picture's rows, without the stride padding. */
static uint32_t checksum(const qo_pic_info *pic) {
    /* Any format other than RGBA8888 is taken as three bytes per pixel, here and in write_pam; a
       new output format has to be added in both. */
    const uint32_t bpp = pic->picture_format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
    const unsigned char *base = (const unsigned char *)(uintptr_t)pic->picture_address;
    uint32_t h = 2166136261u;
    uint32_t x;
    uint32_t y;
    for (y = 0; y < pic->picture_height; ++y) {
        /* The stride is in bytes, and the inner loop stops at the visible width: a 32-pixel RGBA
           row hashes 128 bytes whatever the stride. The value therefore depends on the pixels and
           not on the buffer layout. Widening y first keeps the row offset from wrapping at 32
           bits. */
        for (x = 0; x < pic->picture_width * bpp; ++x) {
            h = (h ^ base[(size_t)y * pic->picture_width_stride + x]) * 16777619u;
        }
    }
    return h;
}

/* Returns 0 on success and -1 on failure; a file cut short by a failed write is left on disk. */
static int write_pam(const char *path, const qo_pic_info *pic) {
    const uint32_t bpp = pic->picture_format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
    const unsigned char *base = (const unsigned char *)(uintptr_t)pic->picture_address;
    uint32_t y;
    FILE *f = fopen(path, "wb");
    if (f == NULL) {
        return -1;
    }
    /* With 8-bit samples the bytes per pixel equal the channel count, so bpp serves as DEPTH too. */
    fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
            pic->picture_width, pic->picture_height, bpp, bpp == 4 ? "RGB_ALPHA" : "RGB");
    /* PAM rows follow each other without padding, so each row is written separately and the stride
       is used only to find the next one. */
    for (y = 0; y < pic->picture_height; ++y) {
        const unsigned char *row = base + (size_t)y * pic->picture_width_stride;
        if (fwrite(row, 1, (size_t)pic->picture_width * bpp, f) != (size_t)pic->picture_width * bpp) {
            fclose(f);
            return -1;
        }
    }
    /* Buffered data may reach the disk only at the close, so a full disk can first show up here. */
    return fclose(f) == 0 ? 0 : -1;
}

/* Exits with 2 for wrong usage. Otherwise status starts at 1 and turns 0 only once the picture has
   been fetched and, if asked for, written. */
int main(int argc, char **argv) {
    qo_img_stream stream;
    qo_img_stream got_stream;
    qoIMG_INFO_S info;
    qo_pic_info pic;
    qo_pic_info got;
    qo_pngd_chn_attr attr;
    unsigned char *png;
    unsigned char *out;
    uint32_t len = 0;
    uint32_t ret;
    int status = 1;

    if (argc > 3) {
        fprintf(stderr, "usage: %s [in.png [out.pam]]\n", argv[0]);
        return 2;
    }
    if (argc >= 2) {
        png = read_file(argv[1], &len);
        if (png == NULL) {
            fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
    } else {
        /* The built-in image is copied to the heap so that both sources end in the same free(png). */
        len = (uint32_t)sizeof(builtin_png);
        png = (unsigned char *)malloc(len);
        if (png == NULL) {
            return 1;
        }
        memcpy(png, builtin_png, len);
    }
    ret = QoMpiSysInit();
    printf("sys init: 0x%x\n", ret);

    memset(&stream, 0, sizeof(stream));
    stream.type = QO_PT_PNG;
    /* The stream holds only the address of png, so the buffer has to outlive the calls that take
       the stream. */
    stream.addr = (uint64_t)(uintptr_t)png;
    stream.len = len;
    /* This query comes before the decode because its img_buf_size sets the size of the output
       buffer. */
    ret = QoMpiPngGetImageInfo(&stream, &info);
    printf("image info: 0x%x, %ux%u, strides %u/%u, %u bytes, colour type %u\n", ret, info.width,
           info.height, info.width_stride, info.height_stride, info.img_buf_size, info.img_format);
    if (ret != 0) {
        free(png);
        return 1;
    }

    memset(&attr, 0, sizeof(attr));
    ret = QoMpiPngdCreateChn(0, &attr);
    printf("create channel 0: 0x%x\n", ret);
    out = (unsigned char *)malloc(info.img_buf_size);
    if (ret == 0 && out != NULL) {
        memset(&pic, 0, sizeof(pic));
        pic.picture_address = (uint64_t)(uintptr_t)out;
        pic.picture_buf_size = info.img_buf_size;
        /* The format goes in as unknown and the strides as zero; the line printed after the send
           shows what they hold by then. */
        pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;
        ret = QoMpiPngdSendStream(0, &stream, &pic, -1);
        printf("send: 0x%x (format %u, strides %u/%u)\n", ret, pic.picture_format,
               pic.picture_width_stride, pic.picture_height_stride);
        if (ret == 0) {
            /* Runs only after a send that returned 0. From here on the picture is read through
               got, with its own address, size and stride, rather than through pic. */
            ret = QoMpiPngdGetImageData(0, &got, &got_stream, 1000);
            printf("get: 0x%x (%ux%u, format %u)\n", ret, got.picture_width, got.picture_height,
                   got.picture_format);
            if (ret == 0) {
                printf("checksum: %08x\n", checksum(&got));
                /* Without an output path the first test already holds, so write_pam is not called
                   and the decode alone decides the status. */
                status = (argc < 3 || write_pam(argv[2], &got) == 0) ? 0 : 1;
            }
        }
        /* Reached after a failed send or get as well, since the channel exists throughout this
           branch. */
        printf("destroy: 0x%x\n", QoMpiPngdDestroyChn(0));
    }
    printf("sys exit: 0x%x\n", QoMpiSysExit());
    /* The buffers are released last, after the channel and the system module are done with them.
       out may be NULL here, which free ignores. */
    free(out);
    free(png);
    return status;
}
