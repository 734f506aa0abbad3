// Software JPEG decoder: inspection through libjpeg, planar decoding through
// TurboJPEG, semi-planar post-processing, rotation and mirroring.
//
// One object serves one operation on the caller's stack: the inspection and
// decoding of one JPEG stream, or the rotation of one decoded picture.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <utility>

#include <jpeglib.h>

namespace kalo {

// Runs its callable when the scope ends unless dismissed. The callables given
// to it never throw.
template <class F>
class ScopeGuard {
  public:
    explicit ScopeGuard(F fn) noexcept : fn_(std::move(fn)) {}
    ~ScopeGuard() noexcept {
        if (!dismissed_) {
            fn_();
        }
    }
    void Dismiss() noexcept { dismissed_ = true; }
    ScopeGuard(const ScopeGuard &) = delete;
    ScopeGuard &operator=(const ScopeGuard &) = delete;

  private:
    F fn_;
    bool dismissed_ = false;
};

}  // namespace kalo

// libjpeg error hooks. JpegdSoftErrorExit never returns: it throws
// std::runtime_error. JpegdSoftEmitMessage runs libjpeg's standard emitter and
// flags every warning except the three tolerated ones in the bool that
// client_data of the object points to.
void JpegdSoftErrorExit(j_common_ptr cinfo);
void JpegdSoftEmitMessage(j_common_ptr cinfo, int msg_level);

class KaloJpegdSoftDec {
  public:
    // Chroma sampling of the source image.
    enum JpegdSoftRawFormat : uint32_t {
        JPEGD_RAW_YUV444 = 0,
        JPEGD_RAW_YUV422 = 1,  // chroma halved horizontally
        JPEGD_RAW_YUV420 = 2,
        JPEGD_RAW_YUV440 = 3,  // chroma halved vertically
        JPEGD_RAW_YUV400 = 4,
        JPEGD_RAW_OTHER = 5,  // a luma sampling factor of 4
        JPEGD_RAW_UNKNOWN = 100,
    };

    // Semi-planar layouts; even values put V before U in each pair.
    enum JpegdSoftFormat : uint32_t {
        JPEGD_FMT_YUV400 = 0,
        JPEGD_FMT_YUV420SP = 1,
        JPEGD_FMT_YVU420SP = 2,
        JPEGD_FMT_YUV422SP = 3,
        JPEGD_FMT_YVU422SP = 4,
        JPEGD_FMT_YUV440SP = 5,
        JPEGD_FMT_YVU440SP = 6,
        JPEGD_FMT_YUV444SP = 7,
        JPEGD_FMT_YVU444SP = 8,
        JPEGD_FMT_UNKNOWN = 10000,
    };

    // Rounding of an odd side of a subsampled picture: 1 rounds up by
    // repeating the last sample, 0 and 2 round down.
    enum JpegdSoftPrecisionMode : uint32_t {
        JPEGD_PRECISION_0 = 0,
        JPEGD_PRECISION_1 = 1,
        JPEGD_PRECISION_2 = 2,
    };

    KaloJpegdSoftDec() noexcept;
    KaloJpegdSoftDec(const KaloJpegdSoftDec &) = delete;  // cinfo points into the object
    KaloJpegdSoftDec &operator=(const KaloJpegdSoftDec &) = delete;

    // ---- inspection through libjpeg (between Create and Destroy) ----
    void CreateJpegDecompress() noexcept;
    void DestroyJpegDecompress() noexcept;
    int JpegdSoftParseHeader() noexcept;
    void JpegdSoftParseOrientation() noexcept;
    uint32_t JpegdSoftGetOrientation() noexcept;
    jpeg_saved_marker_ptr JpegdFindExifMarker(jpeg_decompress_struct *info) const noexcept;
    uint16_t GetU16(const uint8_t *p, uint16_t byteOrder) const noexcept;
    uint32_t GetU32(const uint8_t *p, uint16_t byteOrder) const noexcept;
    void JpegdSoftParseFormat() noexcept;
    void JpegdSoftParseHuffmanCnt() noexcept;
    bool JpegdSoftManualParseMarkers(uint8_t marker, uint32_t &pos) noexcept;
    int JpegdSoftManualParseSOS(uint32_t pos) noexcept;

    // ---- decoding through TurboJPEG ----
    int JpegdSoftDecProcess() const noexcept;
    int JpegdSoftDecDecompressHeader(void *&handle, int &width, int &height, int &subsamp,
                                     int &colorspace) const noexcept;
    int JpegdSoftDecAllocBuffer(int width, int height, int subsamp, uint8_t *&buf) const noexcept;
    // Whether a source sampling can be written in an output layout without
    // leaving the buffer that layout needs.
    static bool IsPairingSupported(uint32_t rawFormat, uint32_t outFormat) noexcept;
    // Bytes an accepted decode may write at outAddr; 0 when it would be refused.
    uint64_t JpegdSoftDecOutputSize() const noexcept;

    // ---- post-processing of the planar buffer ----
    void PlannerPostProcess(const uint8_t *planar) const noexcept;
    void YuvPlannerPostProcess(const uint8_t *planar) const noexcept;
    void SoftwarePostProcessYdata(const uint8_t *planar) const noexcept;
    void YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept;
    void Yuv420YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept;
    void Yuv422YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept;
    void Yuv440YdataCalcPrecisionUp(uint8_t &colUp, uint8_t &rowUp) const noexcept;
    void SoftwarePostProcessYuv420Uv(const uint8_t *planar, uint8_t *uv,
                                     bool vFirst) const noexcept;
    void SoftwarePostProcessYuv422Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                     bool vFirst) const noexcept;
    void SoftwarePostProcessYuv444Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                     bool vFirst) const noexcept;
    void SoftwarePostProcessYuv444UvToYuv420(uint8_t *uv, const uint8_t *first,
                                             const uint8_t *second) const noexcept;
    void SoftwarePostProcessYuv440Uv(const uint8_t *planar, uint8_t *uv, bool to420,
                                     bool vFirst) const noexcept;
    void SoftwarePostProcessYuv440UvToYuv420(uint8_t *uv, const uint8_t *first,
                                             const uint8_t *second) const noexcept;
    void SoftwarePostProcessYuv400Uv(uint8_t *uv, bool to420) const noexcept;

    // ---- rotation and mirroring ----
    int JpegdSoftRotateProcess() const noexcept;
    void RotateDegree90ByYuvFormat() const noexcept;
    void RotateDegree180ByYuvFormat() const noexcept;
    void RotateDegree270ByYuvFormat() const noexcept;
    void RotateYDegree90() const noexcept;
    void RotateYDegree180() const noexcept;
    void RotateYDegree270() const noexcept;
    void RotateYuv400spDegree90() const noexcept;
    void RotateYuv400spDegree180() const noexcept;
    void RotateYuv400spDegree270() const noexcept;
    void RotateYuv420spDegree90() const noexcept;
    void RotateYuv420spDegree180() const noexcept;
    void RotateYuv420spDegree270() const noexcept;
    void RotateYuv422spDegree90() const noexcept;
    void RotateYuv422spDegree180() const noexcept;
    void RotateYuv422spDegree270() const noexcept;
    void RotateYuv440spDegree90() const noexcept;
    void RotateYuv440spDegree180() const noexcept;
    void RotateYuv440spDegree270() const noexcept;
    void RotateYuv444spDegree90() const noexcept;
    void RotateYuv444spDegree180() const noexcept;
    void RotateYuv444spDegree270() const noexcept;
    void MirrorYuv() const noexcept;
    void MirrorY() const noexcept;
    void MirrorUV(uint32_t rows, uint32_t rowBytes, uint32_t pitch) const noexcept;

    // ---- fields ----
    uint8_t *srcAddr = nullptr;
    uint32_t srcSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t planeWidth = 0;
    uint32_t planeHeight = 0;
    uint32_t srcWidthStride = 0;
    uint32_t srcHeightStride = 0;
    JpegdSoftRawFormat rawFormat = JPEGD_RAW_UNKNOWN;
    uint8_t *outAddr = nullptr;
    uint32_t outWidthStride = 0;
    uint32_t outHeightStride = 0;
    JpegdSoftFormat outFormat = JPEGD_FMT_UNKNOWN;
    uint8_t *dstAddr = nullptr;
    uint32_t dstSize = 0;
    uint32_t dstWidth = 0;
    uint32_t dstHeight = 0;
    uint32_t dstWidthStride = 0;
    uint32_t dstHeightStride = 0;
    JpegdSoftFormat rotateFormat = JPEGD_FMT_UNKNOWN;
    uint32_t orientation = 1;
    JpegdSoftPrecisionMode precisionMode = JPEGD_PRECISION_2;
    uint32_t huffmanTableCount = 0;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;

  private:
    bool TurboCallTolerated(void *handle) const noexcept;
    bool DecodeGeometryAccepted() const noexcept;
    bool RotationAccepted() const noexcept;
    void RotateChroma90(bool clockwise) const noexcept;

    bool created_ = false;
    // Outcome of the warning check of the running decode: 0 not run, 1
    // passed, -1 failed. Reset at the start of every decode.
    mutable int warningCheck_ = 0;
};
