/* Decodes a PNG file through a PNGD channel and writes the picture as a PAM
 * file: pngd_decode <in.png> <out.pam>. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qo_errcode.h"
#include "qo_pic.h"
#include "qo_pngd.h"
#include "qo_sys.h"

static unsigned char *read_file(const char *path, uint32_t *len) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    long size;
    if (f == NULL) {
        return NULL;
    }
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

static int write_pam(const char *path, const qo_pic_info *pic) {
    const uint32_t bpp = pic->picture_format == QO_PIXEL_FORMAT_RGBA8888 ? 4 : 3;
    const unsigned char *base = (const unsigned char *)(uintptr_t)pic->picture_address;
    uint32_t y;
    FILE *f = fopen(path, "wb");
    if (f == NULL) {
        return -1;
    }
    fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
            pic->picture_width, pic->picture_height, bpp, bpp == 4 ? "RGB_ALPHA" : "RGB");
    for (y = 0; y < pic->picture_height; ++y) {
        const unsigned char *row = base + (size_t)y * pic->picture_width_stride;
        if (fwrite(row, 1, (size_t)pic->picture_width * bpp, f) != (size_t)pic->picture_width * bpp) {
            fclose(f);
            return -1;
        }
    }
    return fclose(f) == 0 ? 0 : -1;
}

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

    if (argc != 3) {
        fprintf(stderr, "usage: %s <in.png> <out.pam>\n", argv[0]);
        return 2;
    }
    png = read_file(argv[1], &len);
    if (png == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    ret = QoMpiSysInit();
    printf("sys init: 0x%x\n", ret);

    memset(&stream, 0, sizeof(stream));
    stream.type = QO_PT_PNG;
    stream.addr = (uint64_t)(uintptr_t)png;
    stream.len = len;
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
        pic.picture_format = QO_PIXEL_FORMAT_UNKNOWN;
        ret = QoMpiPngdSendStream(0, &stream, &pic, -1);
        printf("send: 0x%x (format %u, strides %u/%u)\n", ret, pic.picture_format,
               pic.picture_width_stride, pic.picture_height_stride);
        if (ret == 0) {
            ret = QoMpiPngdGetImageData(0, &got, &got_stream, 1000);
            printf("get: 0x%x (%ux%u, format %u)\n", ret, got.picture_width, got.picture_height,
                   got.picture_format);
            if (ret == 0 && write_pam(argv[2], &got) == 0) {
                status = 0;
            }
        }
        printf("destroy: 0x%x\n", QoMpiPngdDestroyChn(0));
    }
    printf("sys exit: 0x%x\n", QoMpiSysExit());
    free(out);
    free(png);
    return status;
}
